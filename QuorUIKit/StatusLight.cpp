/*
 * Turns the owner's state into a drawn lamp in two stages: hold_ decides which state is shown, and
 * fade_ moves drawnColor_ towards that state's colour. State changes run through applyState to
 * stateDrawn, which settles the colour and the frame timer; paintEvent only reads the result.
 * While hidden, the widget just records the state, and showEvent passes it to the hold later.
 */
#include "QuorUIKit/StatusLight.h"

#include "QuorUIKit/KitSymbols.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

StatusLight::StatusLight(const QString &systemImage, State state, double diameter, std::optional<QColor> fill,
                         std::optional<qint64> badge, std::optional<QColor> readyTint, QWidget *parent)
    : QWidget(parent), systemImage_(systemImage), state_(state),
      diameter_(StatusLightRules::sanitizedDiameter(diameter)), fill_(std::move(fill)), badge_(badge),
      readyTint_(std::move(readyTint)), style_(StatusLightStyle::standard()) {
    setProperty("symbol", systemImage_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The hold has not seen state_ yet and still shows ready, so this is the ready colour even for
    // a light built busy; showEvent puts it right.
    drawnColor_ = currentColor();
    fade_ = new QVariantAnimation(this);
    fade_->setDuration(200);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        drawnColor_ = value.value<QColor>();
        update();
    });
    connect(&frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QSize StatusLight::sizeHint() const {
    const int side = int(std::ceil(diameter_ + 2 * StatusLightRules::overflow));
    return {side, side};
}

// Wall-clock seconds rather than time since a start, so lights painted at the same moment are at
// the same point of their turn or pulse.
double StatusLight::now() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QColor StatusLight::currentColor() const {
    return StatusLightRules::currentColor(hold_.shown(), style_, readyTint_);
}

void StatusLight::setState(State state) {
    if (state == state_)
        return;
    state_ = state;
    if (isVisible())
        applyState();
}

void StatusLight::applyState() {
    if (hold_.stateChanged(state_)) {
        const quint64 id = *hold_.busyHold();
        const auto wait = StatusLightRules::holdDuration(style_.minimumBusyDisplay);
        // The timer is not cancelled when its hold is replaced or dropped; it carries the hold's
        // number, and holdEnded ignores a number that is no longer running.
        QTimer::singleShot(wait, this, [this, id] {
            hold_.holdEnded(id);
            stateDrawn();
        });
    }
    stateDrawn();
}

void StatusLight::stateDrawn() {
    const QColor target = currentColor();
    const bool fading = fade_->state() == QAbstractAnimation::Running;
    if (style_.colorFade && isVisible()) {
        // During a fade drawnColor_ lies between two colours, so the fade's end tells whether the
        // target is new; the same target lets the fade run on. A new one starts from the colour on
        // screen, which avoids a jump.
        if (fading ? fade_->endValue().value<QColor>() != target : target != drawnColor_) {
            fade_->stop();
            fade_->setStartValue(drawnColor_);
            fade_->setEndValue(target);
            fade_->start();
        }
    } else {
        fade_->stop();
        drawnColor_ = target;
    }
    updateTimer();
    update();
}

void StatusLight::updateTimer() {
    const bool pulse = StatusLightRules::pulseActive(hold_.shown(), style_, reduceMotion_);
    const bool turning = ringShown() && !reduceMotion_;
    if (!isVisible() || (!pulse && !turning)) {
        frameTimer_.stop();
        return;
    }
    // The turning ring redraws every frame; the pulse needs no more than 30 a second.
    const int interval = turning ? 16 : 33;
    // Starting a running timer begins its interval anew, so frequent calls could keep putting off
    // the next frame.
    if (!frameTimer_.isActive() || frameTimer_.interval() != interval)
        frameTimer_.start(interval);
}

void StatusLight::setBadge(std::optional<qint64> badge) {
    badge_ = badge;
    update();
}

void StatusLight::setFill(std::optional<QColor> fill) {
    fill_ = std::move(fill);
    update();
}

void StatusLight::setReadyTint(std::optional<QColor> tint) {
    readyTint_ = std::move(tint);
    stateDrawn();
}

void StatusLight::setReduceMotion(bool on) {
    reduceMotion_ = on;
    updateTimer();
    update();
}

// Stores the style on the widget for lights inside it, then adopts it here at once. A hold already
// waiting keeps its length.
void StatusLight::setStatusLightStyle(const StatusLightStyle &style) {
    ::setStatusLightStyle(this, style);
    style_ = style;
    stateDrawn();
}

void StatusLight::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Read before applyState, which takes the length of a new hold from the style.
    style_ = statusLightStyle(this);
    // Every showing starts from the owner's state now: a light hidden during a hold would
    // otherwise keep drawing busy after the owner became ready.
    applyState();
    // Coming on screen is no change to fade from.
    fade_->stop();
    drawnColor_ = currentColor();
}

void StatusLight::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    hold_.disappeared();
    frameTimer_.stop();
}

void StatusLight::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF lens = StatusLightRules::lensRect(QSizeF(size()), diameter_);
    const QColor color = drawnColor_;
    const double t = now();
    const StatusLightRules::Throb pulse =
        StatusLightRules::throb(t, StatusLightRules::pulseActive(hold_.shown(), style_, reduceMotion_));

    p.save();
    // Scales about the lens's centre instead of the widget's origin; the opacity covers shadow,
    // symbol and ring until the restore.
    p.translate(lens.center());
    p.scale(pulse.scale, pulse.scale);
    p.translate(-lens.center());
    p.setOpacity(pulse.opacity);

    if (style_.shadow) {
        p.setPen(Qt::NoPen);
        // Three discs of one-sixth black, 1 to 3 pixels larger than the lens on each side, overlap
        // into a soft edge: about 0.17 opaque at the outside, 0.42 where all three lie.
        for (int i = 3; i >= 1; --i) {
            p.setBrush(QColor::fromRgbF(0, 0, 0, 0.5f / 3.0f));
            p.drawEllipse(lens.translated(0, 1).adjusted(-i, -i, i, i));
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill_.value_or(style_.fill));
    p.drawEllipse(lens);

    const double glyph = 0.42 * lens.width();
    KitSymbols::paint(p, QRectF(lens.center().x() - glyph / 2, lens.center().y() - glyph / 2, glyph, glyph),
                      systemImage_, color);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 1.5));
    p.drawEllipse(lens.adjusted(0.75, 0.75, -0.75, -0.75));

    if (ringShown()) {
        const QRectF ring = StatusLightRules::ringRect(lens);
        p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
        const double start = StatusLightRules::ringAngle(t, reduceMotion_);
        // Qt counts angles anticlockwise in sixteenths of a degree; the ring runs clockwise.
        p.drawArc(ring, int(std::lround(-start * 16)),
                  int(std::lround(-StatusLightRules::ringSweepDegrees * 16)));
    }
    // The badge comes after the restore, so it neither throbs nor dims.
    p.restore();

    if (const std::optional<QString> text = badgeText()) {
        QFont font = this->font();
        font.setPixelSize(11);
        font.setWeight(QFont::Black);
        p.setFont(font);
        const QFontMetricsF metrics(font);
        const QRectF box =
            StatusLightRules::badgeRect(lens, metrics.horizontalAdvance(*text), metrics.height());
        const double radius = box.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(box, radius, radius);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.35f), 0.5));
        p.drawRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
        p.setPen(style_.badgeText);
        p.drawText(box, Qt::AlignCenter, *text);
    }
}
