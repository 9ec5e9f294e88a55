#include "UI/Common/PillTabs.h"

#include "UI/Common/PlainText.h"
#include "UI/Common/Tints.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

QFont pillFont(const QFont &base, bool selected) {
    QFont font = base;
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
}

PillTabs::PillTabs(QWidget *parent)
    : QWidget(parent), layout_(new QHBoxLayout(this)), slide_(new QVariantAnimation(this)) {
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slide_->setDuration(slideMs);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        selectedRect_ = value.toRectF();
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
        layout_->addWidget(pill);
        connect(pill, &QAbstractButton::clicked, this, [this, value = item.value] {
            select(value, true);
            emit selectionChanged(value);
        });
        pills_.append(pill);
    }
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
    select(value, isVisible());
}

void PillTabs::select(int value, bool animated) {
    selection_ = value;
    for (PillTabButton *pill : std::as_const(pills_))
        pill->setChecked(pill->value() == value);
    layout_->activate();
    const QRectF target = targetRect();
    slide_->stop();
    if (animated && !selectedRect_.isNull() && !target.isNull()) {
        slide_->setStartValue(selectedRect_);
        slide_->setEndValue(target);
        slide_->start();
    } else {
        selectedRect_ = target;
        update();
    }
}

QRectF PillTabs::targetRect() const {
    if (PillTabButton *selected = pill(selection_))
        return QRectF(selected->geometry());
    return {};
}

void PillTabs::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (slide_->state() != QAbstractAnimation::Running)
        selectedRect_ = targetRect();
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
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

    if (!selectedRect_.isNull()) {
        const double r = selectedRect_.height() / 2;
        QColor shadow(Qt::black);
        shadow.setAlphaF(0.18);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawRoundedRect(selectedRect_.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5), r, r);
        painter.setBrush(selectedFill(Tints::isDark(palette())));
        painter.drawRoundedRect(selectedRect_, r, r);
    }
}
