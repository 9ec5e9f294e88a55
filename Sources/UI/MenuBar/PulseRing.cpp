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
    if (animation_ || reduceMotion_)
        return;
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(double(2 * ringDelayMs + ringMs));
    animation_->setDuration(2 * ringDelayMs + ringMs);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        elapsed_ = value.toDouble();
        update();
    });
    animation_->start();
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
