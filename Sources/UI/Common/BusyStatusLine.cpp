/*
 * Draws the busy indicator and drives it from the state kept in BusyIndicator. Once the line has
 * appeared, a changed value goes to that state with the current time, and apply() then carries the
 * result to the view and sets the timer for the pending hide. When the timer fires, runDueHide()
 * ends the indicator's time, and the view itself is hidden only after its fade-out has finished.
 */
#include "UI/Common/BusyStatusLine.h"

#include "UI/Common/ElidedLabel.h"
#include "UI/Common/ReduceMotion.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

BusyIndicatorView::BusyIndicatorView(QWidget *parent)
    : QWidget(parent), spin_(new QTimer(this)), bounce_(new QVariantAnimation(this)) {
    setFixedSize(side, side);
    setProperty("symbol", QStringLiteral("progress.spinner"));
    spin_->setInterval(80);
    connect(spin_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 80 ms each make one turn in about a second.
        angle_ = (angle_ + 30) % 360;
        update();
    });
    bounce_->setDuration(450);
    bounce_->setKeyValueAt(0, 1.0);
    bounce_->setKeyValueAt(0.35, 1.25);
    bounce_->setKeyValueAt(0.7, 0.92);
    bounce_->setKeyValueAt(1, 1.0);
    connect(bounce_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        bounceScale_ = value.toDouble();
        update();
    });
}

void BusyIndicatorView::setCheck(bool check) {
    check_ = check;
    setProperty("symbol",
                check ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("progress.spinner"));
    spinWhileShown();
    update();
}

void BusyIndicatorView::spinWhileShown() {
    if (check_ || !isVisible())
        spin_->stop();
    else if (!spin_->isActive())
        spin_->start();
}

// apply() calls setCheck() before it shows the view, when the spinner may not start yet, so the
// timer is started here.
void BusyIndicatorView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    spinWhileShown();
}

void BusyIndicatorView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    spin_->stop();
}

void BusyIndicatorView::bounce() {
    // start() does nothing on a running animation; stopping first lets a second success bounce
    // from the beginning.
    bounce_->stop();
    bounce_->start();
}

void BusyIndicatorView::setPresence(double presence) {
    presence_ = presence;
    update();
}

void BusyIndicatorView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(std::clamp(presence_, 0.0, 1.0));
    // At full presence the spinner is 14 × 0.75 = 10.5 pixels wide, and at presence 0 it has
    // shrunk to 4.2.
    const double scale = (0.4 + 0.6 * std::clamp(presence_, 0.0, 1.0)) * (check_ ? bounceScale_ : 0.75);
    const QRectF full(rect());
    const QSizeF size = full.size() * scale;
    const QRectF box(full.center().x() - size.width() / 2, full.center().y() - size.height() / 2,
                     size.width(), size.height());
    if (check_) {
        Symbols::paint(painter, box, QStringLiteral("checkmark.circle.fill"), Tints::green());
        return;
    }
    const QColor color = Tints::secondary(palette());
    for (int i = 0; i < 8; ++i) {
        QColor spoke = color;
        // Spoke 1 is the strongest at 0.9 of the colour's alpha; the following ones fade by 0.1
        // each to 0.3 for spoke 7, and spoke 0 has 0.2.
        spoke.setAlphaF(color.alphaF() * (0.2 + 0.8 * double((8 - i) % 8) / 8.0));
        painter.save();
        painter.translate(box.center());
        painter.rotate(angle_ + i * 45);
        painter.setPen(QPen(spoke, std::max(1.0, box.width() / 8), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -box.height() * 0.25), QPointF(0, -box.height() * 0.48));
        painter.restore();
    }
}

BusyStatusLine::BusyStatusLine(QWidget *parent)
    : QWidget(parent), indicator_(new BusyIndicatorView(this)), label_(new ElidedLabel(QString(), this)),
      hideTimer_(new QTimer(this)), transition_(new QVariantAnimation(this)) {
    steady_.start();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(indicator_, 0, Qt::AlignVCenter);
    layout->addWidget(label_, 1, Qt::AlignVCenter);
    indicator_->hide();
    label_->setElideMode(Qt::ElideMiddle);
    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &QTimer::timeout, this, &BusyStatusLine::runDueHide);
    transition_->setDuration(transitionMs);
    transition_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(transition_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { indicator_->setPresence(value.toDouble()); });
    // The fade-in ends with this signal too, so the view is hidden only if it is still meant to be
    // gone.
    connect(transition_, &QVariantAnimation::finished, this, [this] {
        if (!shownIndicator_)
            indicator_->hide();
    });
}

void BusyStatusLine::setClock(std::function<qint64()> now) {
    clock_ = std::move(now);
}

qint64 BusyStatusLine::now() const {
    return clock_ ? clock_() : steady_.elapsed();
}

QString BusyStatusLine::text() const {
    return label_->text();
}

void BusyStatusLine::setText(const QString &text) {
    label_->setText(text);
}

void BusyStatusLine::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    if (!appeared_)
        return;
    state_.busyChanged(busy, now());
    apply();
}

// Any different token counts as one success, whether higher or lower. One set before the line
// first appears is stored without showing a check mark.
void BusyStatusLine::setSuccessToken(int token) {
    if (successToken_ == token)
        return;
    successToken_ = token;
    if (!appeared_)
        return;
    state_.succeeded(now(), ReduceMotion::isOn());
    apply();
}

void BusyStatusLine::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (appeared_)
        return;
    appeared_ = true;
    state_.appear(busy_, now());
    apply();
}

// If the timer fires before the line's clock has reached the hide time, the rest of the wait is
// scheduled again.
void BusyStatusLine::runDueHide() {
    if (state_.hideIfDue(now()))
        apply();
    else
        scheduleHide();
}

void BusyStatusLine::scheduleHide() {
    hideTimer_->stop();
    // An overdue hide gets a delay of 0. The upper limit keeps the value within an int, and
    // runDueHide() sets the timer again if time is left.
    if (const std::optional<qint64> at = state_.hideAt())
        hideTimer_->start(int(std::clamp<qint64>(*at - now(), 0, 60'000)));
}

void BusyStatusLine::apply() {
    indicator_->setCheck(state_.check());
    if (state_.bounce() != bounceSeen_) {
        bounceSeen_ = state_.bounce();
        indicator_->bounce();
    }
    const bool show = state_.shown();
    if (show != shownIndicator_) {
        shownIndicator_ = show;
        transition_->stop();
        // A change in mid-fade goes on from the current presence: a fade-out caught at 0.6 turns
        // back from 0.6 to 1. A hidden view starts from 0, whatever presence it last held.
        transition_->setStartValue(indicator_->isVisible() ? indicator_->presence() : 0.0);
        transition_->setEndValue(show ? 1.0 : 0.0);
        if (show)
            indicator_->show();
        transition_->start();
    }
    scheduleHide();
}
