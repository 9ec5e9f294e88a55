/*
 * Paints a small scissors symbol and a dashed rule beside it in a strip of fixed height, taking
 * the colour from the palette at each paint.
 */
#include "UI/MenuBar/TearLine.h"

#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"

#include <QPainter>

TearLine::TearLine(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tearLine"));
    setProperty("symbol", QStringLiteral("scissors"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(11);
}

QSize TearLine::sizeHint() const {
    return QSize(100, 11);
}

void TearLine::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = Tints::secondary(palette());
    const QRectF scissors(10, 2, 9, 9);
    Symbols::paint(painter, scissors, QStringLiteral("scissors"), secondary);
    QColor line = secondary;
    line.setAlphaF(line.alphaF() * 0.7);
    QPen pen(line, 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({3, 3});
    painter.setPen(pen);
    // Half the 9 px symbol added to its top of 2 gives 6.5, so the rule leaves the scissors at
    // mid-height, starting at x = 23.
    const double y = 2 + 4.5;
    painter.drawLine(QPointF(scissors.right() + 4, y), QPointF(width() - 10, y));
}
