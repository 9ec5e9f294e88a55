/*
 * Paints a bar whose fill and opacity each follow their own animation. setFraction() stores the
 * value and sets new targets; the animations write shownFill_ and opacity_ and ask for a repaint,
 * and paintEvent() reads only those two. So the drawn bar trails fraction_ for a moment.
 */
#include "UI/Common/RunProgressBar.h"

#include "UI/Common/Tints.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

RunProgressBar::RunProgressBar(QWidget *parent)
    : QWidget(parent), fill_(new QVariantAnimation(this)), fade_(new QVariantAnimation(this)) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Backup progress"));
    fill_->setDuration(fillMs);
    fill_->setEasingCurve(QEasingCurve::OutCubic);
    connect(fill_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        shownFill_ = value.toDouble();
        update();
    });
    fade_->setDuration(fadeMs);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        opacity_ = value.toDouble();
        update();
    });
}

double RunProgressBar::fillShare(std::optional<double> fraction) {
    // Written as "not above 0" beside the finite check, so infinity also gives an empty bar; 1.2
    // gives a full one.
    if (!fraction || !std::isfinite(*fraction) || !(*fraction > 0))
        return 0;
    return std::min(*fraction, 1.0);
}

QString RunProgressBar::accessibilityValue(std::optional<double> fraction) {
    if (!fraction)
        return {};
    // Clamped before the conversion: a fraction that is no number or far out of range is no percent.
    const double percent = std::isfinite(*fraction) ? std::clamp(*fraction * 100.0, -1.0e9, 1.0e9) : 0.0;
    // 0.567 is 56.7 and reads "56 percent". Unlike the fill, the number is not capped at 100: 1.5
    // reads "150 percent".
    return QString::number(static_cast<qint64>(std::trunc(percent))) + QStringLiteral(" percent");
}

void RunProgressBar::setFraction(std::optional<double> fraction) {
    const bool presenceChanged = fraction.has_value() != fraction_.has_value();
    fraction_ = fraction;
    setAccessibleDescription(accessibilityValue(fraction_));
    fill_->stop();
    // Starts from what is drawn now, so a new value arriving during the animation does not make
    // the fill jump.
    fill_->setStartValue(shownFill_);
    fill_->setEndValue(fillShare(fraction_));
    fill_->start();
    // Only gaining or losing the fraction fades the bar; a plain change of value leaves a running
    // fade alone. When the fraction goes, the fill runs back to 0 while the bar fades out.
    if (presenceChanged) {
        fade_->stop();
        fade_->setStartValue(opacity_);
        fade_->setEndValue(fraction_ ? 1.0 : 0.0);
        fade_->start();
    }
}

void RunProgressBar::paintEvent(QPaintEvent *) {
    if (opacity_ <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF bounds(rect());
    const double radius = bounds.height() / 2;
    QColor track = Tints::primary(palette());
    track.setAlphaF(0.08);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(bounds, radius, radius);
    if (shownFill_ > 0) {
        painter.setBrush(Tints::accent(palette()));
        painter.drawRoundedRect(
            QRectF(bounds.left(), bounds.top(), bounds.width() * shownFill_, bounds.height()), radius,
            radius);
    }
}
