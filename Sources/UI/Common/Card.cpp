/*
 * Draws a rounded, filled background with a thin border around one optional content widget. The
 * card widens with its layout but grows no taller than its size hint.
 */
#include "UI/Common/Card.h"

#include "UI/Common/Tints.h"

#include <QPainter>
#include <QVBoxLayout>

Card::Card(QWidget *content, QWidget *parent) : QFrame(parent), content_(content) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(8);
    if (content_)
        layout->addWidget(content_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

// A pen draws half its width on either side of the path. With a width of 2, a 100 by 50 rectangle
// becomes 98 by 48, so the stroke stays inside the bounds.
QRectF Card::borderRect(const QRectF &bounds, double width) {
    const double half = width / 2;
    return bounds.adjusted(half, half, -half, -half);
}

void Card::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Tints::controlBackground(palette()));
    painter.drawRoundedRect(bounds, cornerRadius, cornerRadius);
    QColor border = Tints::separator(palette());
    border.setAlphaF(borderOpacity);
    QPen pen(border, borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF inner = borderRect(bounds);
    // The radius shrinks by the same half width, so the border's outer edge follows the corners of
    // the fill.
    painter.drawRoundedRect(inner, cornerRadius - borderWidth / 2, cornerRadius - borderWidth / 2);
}
