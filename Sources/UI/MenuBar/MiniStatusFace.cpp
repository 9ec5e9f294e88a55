/*
 * Paints a small fixed-size list picture that lets mouse events through, with its lengths scaled
 * from the height.
 */
#include "UI/MenuBar/MiniStatusFace.h"

#include "UI/Common/Tints.h"

#include <QPainter>

MiniStatusFace::MiniStatusFace(const QSizeF &size, QWidget *parent) : QWidget(parent), size_(size) {
    setObjectName(QStringLiteral("MiniStatusFace"));
    setFixedSize(size.toSize());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MiniStatusFace::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double w = size_.width();
    const double h = size_.height();
    const double u = h / 18;
    QColor bar = Tints::primary(palette());
    bar.setAlphaF(0.4);
    for (int i = 1; i <= 3; ++i) {
        // Rows sit at the quarter heights, 4.5, 9 and 13.5 for a height of 18; dot and bar are
        // both centred on y.
        const double y = i * h / 4;
        painter.setBrush(i < 3 ? Tints::green() : Tints::orange());
        painter.drawEllipse(QRectF(1.6 * u, y - 1.3 * u, 2.6 * u, 2.6 * u));
        painter.setBrush(bar);
        // The bar ends 1.6 units before the right edge (5.4 + w - 7), matching the dot's left
        // margin.
        painter.drawRoundedRect(QRectF(5.4 * u, y - 0.65 * u, w - 7 * u, 1.3 * u), 0.65 * u, 0.65 * u);
    }
}
