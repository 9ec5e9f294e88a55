/*
 * Paints a card of fixed size as a filled rounded rectangle with a border over it, around one
 * optional content widget. The constructor and paintEvent() both take their measures from
 * geometry(), so the content sits just inside the painted border.
 */
#include "UI/Common/CardFace.h"

#include "UI/Common/Tints.h"

#include <QPainter>

CardFace::CardFace(const QSizeF &size, const Content &content, QWidget *parent)
    : QWidget(parent), size_(size) {
    setFixedSize(size.toSize());
    const Geometry g = geometry(size);
    if (content) {
        if (QWidget *inner = content(g.inner, this)) {
            inner->setParent(this);
            inner->setGeometry(QRectF(QPointF(g.borderWidth, g.borderWidth), g.inner).toRect());
        }
    }
}

CardFace::Geometry CardFace::geometry(const QSizeF &size) {
    const double h = size.height();
    // A 50 by 36 card gets a border of 2, a radius of 6.48 and an inner size of 46 by 32; below a
    // height of 18 the border stays at 1.
    const double border = std::max(h / 18.0, 1.0);
    return {0.18 * h, border, QSizeF(size.width() - 2 * border, h - 2 * border)};
}

QColor CardFace::fill(bool dark) {
    return dark ? QColor::fromRgbF(0.22f, 0.22f, 0.22f) : QColor(Qt::white);
}

void CardFace::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Geometry g = geometry(size_);
    const QRectF bounds(QPointF(0, 0), size_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill(Tints::isDark(palette())));
    painter.drawRoundedRect(bounds, g.cornerRadius, g.cornerRadius);
    QColor border = Tints::primary(palette());
    border.setAlphaF(0.7);
    painter.setPen(QPen(border, g.borderWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the border to keep the stroke inside
    // the bounds.
    const double half = g.borderWidth / 2;
    painter.drawRoundedRect(bounds.adjusted(half, half, -half, -half), g.cornerRadius - half,
                            g.cornerRadius - half);
}
