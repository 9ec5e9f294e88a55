/*
 * Draws a row of pills on a rounded track, with a capsule that slides behind the checked one.
 * Clicks and setSelection() both go through select(), which notes where the capsule is, changes
 * the checked pill and may start a slide. The animation only drives slideProgress_ from 0 to 1;
 * capsuleRect() turns that into a position at each repaint, using the pill's geometry at that
 * time. The bar paints the track and the capsule, and the pills, as its children, paint their
 * titles on top.
 */
#include "UI/Common/PillTabs.h"

#include "UI/Common/FocusRing.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/Tints.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

QFont pillFont(const QFont &base, bool selected) {
    QFont font = base;
    // A font sized in pixels reports -1 here and keeps its size; one of 10 points becomes 9.2.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.92);
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    return font;
}

} // namespace

PillTabButton::PillTabButton(int value, const QString &title, QWidget *parent)
    : QAbstractButton(parent), value_(value) {
    setText(PlainText::buttonText(title));
    setCheckable(true);
    // select() alone decides which pill is checked.
    setAutoExclusive(false);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PillTabButton::sizeHint() const {
    // Wide enough for the semibold title, so selecting never moves the pills.
    const QFontMetrics metrics(pillFont(font(), true));
    return {metrics.horizontalAdvance(text()) + 2 * PillTabs::pillHorizontalPadding,
            metrics.height() + 2 * PillTabs::pillVerticalPadding};
}

void PillTabButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setFont(pillFont(font(), isChecked()));
    painter.setPen(isChecked() ? Tints::primary(palette()) : Tints::secondary(palette()));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (FocusRing::shows(this))
        FocusRing::paint(painter, QRectF(rect()), height() / 2.0, Tints::accent(palette()));
}

PillTabs::PillTabs(QWidget *parent)
    : QWidget(parent), layout_(new QHBoxLayout(this)), slide_(new QVariantAnimation(this)) {
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slide_->setDuration(slideMs);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    slide_->setStartValue(0.0);
    slide_->setEndValue(1.0);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        slideProgress_ = value.toDouble();
        update();
    });
}

QColor PillTabs::selectedFill(bool dark) {
    QColor white(Qt::white);
    if (dark)
        white.setAlphaF(0.2);
    return white;
}

void PillTabs::setItems(const QList<Item> &items) {
    for (PillTabButton *pill : std::as_const(pills_))
        delete pill;
    pills_.clear();
    items_ = items;
    for (const Item &item : items_) {
        auto *pill = new PillTabButton(item.value, item.title, this);
        pill->installEventFilter(this);
        layout_->addWidget(pill);
        connect(pill, &QAbstractButton::clicked, this, [this, value = item.value] {
            // The click has already toggled the pill's checked state. select() sets it again, so a
            // click on the selected pill leaves it checked; the signal is sent then too.
            select(value, true);
            emit selectionChanged(value);
        });
        pills_.append(pill);
    }
    // The new pills start unchecked. If none has the kept value, none is checked and no capsule is
    // drawn.
    select(selection_, false);
    adjustSize();
}

PillTabButton *PillTabs::pill(int value) const {
    for (PillTabButton *pill : pills_) {
        if (pill->value() == value)
            return pill;
    }
    return nullptr;
}

void PillTabs::setSelection(int value) {
    // While the bar is hidden the capsule jumps instead of sliding.
    select(value, isVisible());
}

void PillTabs::select(int value, bool animated) {
    // Must be taken before selection_ changes. In the middle of a slide it is the capsule's place
    // at that moment, so the next slide goes on from there without a jump.
    const QRectF from = capsuleRect();
    selection_ = value;
    for (PillTabButton *pill : std::as_const(pills_))
        pill->setChecked(pill->value() == value);
    slide_->stop();
    // At 1 capsuleRect() gives the selected pill's own rectangle, which is right whenever no slide
    // follows.
    slideProgress_ = 1;
    if (animated && !from.isNull() && pill(value)) {
        slideStart_ = from;
        slideProgress_ = 0;
        slide_->start();
    }
    update();
}

QRectF PillTabs::targetRect() const {
    if (PillTabButton *selected = pill(selection_))
        return QRectF(selected->geometry());
    return {};
}

QRectF PillTabs::capsuleRect() const {
    const QRectF target = targetRect();
    if (slideProgress_ >= 1 || target.isNull() || slideStart_.isNull())
        return target;
    // At 0.5 a slide from x = 2 to a pill at x = 62 puts the capsule at 32.
    const double t = slideProgress_;
    return {slideStart_.x() + (target.x() - slideStart_.x()) * t,
            slideStart_.y() + (target.y() - slideStart_.y()) * t,
            slideStart_.width() + (target.width() - slideStart_.width()) * t,
            slideStart_.height() + (target.height() - slideStart_.height()) * t};
}

bool PillTabs::eventFilter(QObject *watched, QEvent *event) {
    // The layout can move pills after select() has run. The capsule is the bar's own drawing, so
    // the bar has to repaint to follow them.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched->parent() == this)
        update();
    return QWidget::eventFilter(watched, event);
}

void PillTabs::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const double radius = bounds.height() / 2;
    QColor track = Tints::primary(palette());
    track.setAlphaF(0.07);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(bounds, radius, radius);
    QColor border = Tints::separator(palette());
    border.setAlphaF(0.5);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel in, so the 1 pixel wide line stays within the bar.
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

    const QRectF capsule = capsuleRect();
    if (!capsule.isNull()) {
        const double r = capsule.height() / 2;
        QColor shadow(Qt::black);
        shadow.setAlphaF(0.18);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawRoundedRect(capsule.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5), r, r);
        painter.setBrush(selectedFill(Tints::isDark(palette())));
        painter.drawRoundedRect(capsule, r, r);
    }
}
