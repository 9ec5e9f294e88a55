/*
 * Draws a translucent rounded background behind one child widget and can slip that background
 * around a widget already placed in a layout. The shape computes the outline afresh from the
 * widget's rectangle at each paint, so a capsule follows resizing, and the layout margins keep the
 * content inset.
 */
#include "QuorUIKit/LegibleSurface.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

QPainterPath LegibleSurfaceShape::path(const QRectF &rect) const {
    const double half = std::min(rect.width(), rect.height()) / 2;
    double radius = kind == Kind::capsule ? half : cornerRadius;
    if (!std::isfinite(radius) || radius < 0)
        radius = 0;
    // In a 200 by 40 rectangle half is 20, so a card radius of 30 becomes 20. The inner maximum
    // covers a rectangle of negative size.
    radius = std::min(radius, std::max(0.0, half));
    QPainterPath path;
    if (radius == 0)
        path.addRect(rect);
    else
        path.addRoundedRect(rect, radius, radius);
    return path;
}

int LegibleSurface::paddingPixels(double padding) {
    if (!std::isfinite(padding) || padding <= 0)
        return 0;
    // Capping comes before rounding so that huge values fit an int; 2.5 becomes 3.
    return int(std::lround(std::min(padding, 10000.0)));
}

QColor LegibleSurface::fillColor(const QColor &window) {
    QColor fill = window.lighter(115);
    fill.setAlphaF(0.72f);
    return fill;
}

LegibleSurface::LegibleSurface(QWidget *content, LegibleSurfaceShape shape, double padding, QWidget *parent)
    : QWidget(parent), shape_(shape) {
    auto *layout = new QVBoxLayout(this);
    const int inset = paddingPixels(padding);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(0);
    if (content)
        setContent(content);
}

void LegibleSurface::setContent(QWidget *content) {
    if (content_) {
        layout()->removeWidget(content_);
        // The previous widget loses its parent here, so the caller must keep or delete it.
        content_->setParent(nullptr);
    }
    content_ = content;
    content_->setParent(this);
    layout()->addWidget(content_);
    // Changing the parent hides a widget, so it has to be shown again.
    content_->show();
}

void LegibleSurface::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline = shape_.path(QRectF(rect()));
    outline.setFillRule(Qt::WindingFill);
    p.fillPath(outline, fillColor(palette().color(QPalette::Window)));
}

LegibleSurface *legibleSurface(QWidget *content, LegibleSurfaceShape shape, double padding) {
    QWidget *parent = content->parentWidget();
    auto *surface = new LegibleSurface(nullptr, shape, padding, parent);
    // The surface takes the content's place in its parent's layout.
    if (QLayout *parentLayout = parent ? parent->layout() : nullptr) {
        // The swap must precede setContent(), which takes the content out of this parent and would
        // lose its place. The returned layout item belongs to the caller, hence the delete.
        if (QLayoutItem *old = parentLayout->replaceWidget(content, surface))
            delete old;
    }
    surface->setContent(content);
    return surface;
}
