/*
 * Draws three rings that grow and fade out one after another, once, round the widget's centre. A
 * single animation supplies the elapsed milliseconds; each tick stores them, reshapes the host
 * window and repaints. Mask and painting both take scale and opacity from the same pure function
 * of that time, so the cut-out follows the drawn rings.
 */
#include "UI/MenuBar/PulseRing.h"

#include "App/MenuBar/GhostGeometry.h"
#include "UI/Common/Tints.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

PulseRing::PulseRing(bool reduceMotion, QWidget *parent) : QWidget(parent), reduceMotion_(reduceMotion) {
    setObjectName(QStringLiteral("PulseRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

std::pair<double, double> PulseRing::ringState(int index, double elapsedMs, bool reduceMotion) {
    if (reduceMotion)
        return {2.3, 0.0};
    const double t = std::clamp((elapsedMs - index * ringDelayMs) / ringMs, 0.0, 1.0);
    const double eased = GhostGeometry::easeOut().valueForProgress(t);
    return {0.9 + (2.3 - 0.9) * eased, 0.9 * (1 - eased)};
}

void PulseRing::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    shapeWindow();
    // The mask is set before this return, so reduced motion gets one too. A later show does not
    // replay the pulse, as `animation_` stays set.
    if (animation_ || reduceMotion_)
        return;
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    // Value and duration match, so with the default linear easing the value is elapsed
    // milliseconds. The last ring starts after two delays and still needs its full `ringMs`.
    animation_->setEndValue(double(2 * ringDelayMs + ringMs));
    animation_->setDuration(2 * ringDelayMs + ringMs);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        elapsed_ = value.toDouble();
        shapeWindow();
        update();
    });
    animation_->start();
}

QRegion PulseRing::ringsRegion(const QRect &bounds, double elapsedMs, bool reduceMotion) {
    QRegion region;
    const QPointF centre = QRectF(bounds).center();
    for (int index = 0; index < 3; ++index) {
        const auto [scale, opacity] = ringState(index, elapsedMs, reduceMotion);
        if (opacity <= 0)
            continue;
        // The pen's width round the ring's radius, a pixel more on each side for the edge's smoothing.
        const double radius = 13 * scale;
        const QRectF outer(centre.x() - radius - 2.5, centre.y() - radius - 2.5, 2 * radius + 5,
                           2 * radius + 5);
        // Leaves a band 5 wide: at scale 0.9 the radius is 11.7 and the band runs from 9.2 to
        // 14.2.
        const QRectF inner = outer.adjusted(5, 5, -5, -5);
        region +=
            QRegion(outer.toAlignedRect(), QRegion::Ellipse) - QRegion(inner.toRect(), QRegion::Ellipse);
    }
    return region;
}

void PulseRing::shapeWindow() {
    QWidget *host = window();
    if (host == this || host->testAttribute(Qt::WA_TranslucentBackground))
        return;
    // Without a compositor the window is opaque and only the rings show; with none left a single
    // pixel stays (an empty shape would be no shape at all).
    QRegion region = ringsRegion(rect(), elapsed_, reduceMotion_);
    if (region.isEmpty())
        region = QRegion(rect().center().x(), rect().center().y(), 1, 1);
    // The mask is in the host's coordinates, the rings in this widget's.
    host->setMask(region.translated(mapTo(host, QPoint(0, 0))));
}

void PulseRing::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    for (int index = 0; index < 3; ++index) {
        const auto [scale, opacity] = ringState(index, elapsed_, reduceMotion_);
        if (opacity <= 0)
            continue;
        painter.setOpacity(opacity);
        painter.setPen(QPen(Tints::accent(palette()), 2.5));
        painter.setBrush(Qt::NoBrush);
        const double radius = 13 * scale;
        painter.drawEllipse(centre, radius, radius);
    }
}
