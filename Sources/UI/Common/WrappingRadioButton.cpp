#include "UI/Common/WrappingRadioButton.h"

#include <QLabel>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

WrappingRadioButton::WrappingRadioButton(const QString &text, QWidget *parent) : QRadioButton(text, parent) {
    label_ = new QLabel(text, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    placeLabel();
}

int WrappingRadioButton::textLeft() const {
    return style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this) +
           style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, this);
}

int WrappingRadioButton::indicatorHeight() const {
    return style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, this);
}

int WrappingRadioButton::textTop() const {
    return std::max(0, (indicatorHeight() - fontMetrics().height()) / 2);
}

QSize WrappingRadioButton::sizeHint() const {
    // On one line where there is room.
    const int line = fontMetrics().horizontalAdvance(text()) + 1;
    return {textLeft() + line, std::max(indicatorHeight(), textTop() + fontMetrics().height())};
}

QSize WrappingRadioButton::minimumSizeHint() const {
    // As narrow as its longest word.
    int word = 0;
    for (const QString &part : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        word = std::max(word, fontMetrics().horizontalAdvance(part) + 1);
    return {textLeft() + word, sizeHint().height()};
}

int WrappingRadioButton::heightForWidth(int width) const {
    const int textWidth = std::max(1, width - textLeft());
    return std::max(indicatorHeight(), textTop() + label_->heightForWidth(textWidth));
}

void WrappingRadioButton::paintEvent(QPaintEvent *) {
    // The button alone, beside the first line; the label draws the text.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.rect.setHeight(std::max(indicatorHeight(), textTop() + fontMetrics().height()));
    painter.drawControl(QStyle::CE_RadioButton, option);
}

void WrappingRadioButton::resizeEvent(QResizeEvent *event) {
    QRadioButton::resizeEvent(event);
    placeLabel();
    // Not every box round it asks its rows' height for their width: the lines this width takes are
    // its least height, so the row grows to hold them. The height never changes the width, so this
    // settles at once.
    const int lines = heightForWidth(width());
    if (minimumHeight() != lines)
        setMinimumHeight(lines);
}

bool WrappingRadioButton::hitButton(const QPoint &position) const {
    return rect().contains(position);
}

void WrappingRadioButton::placeLabel() {
    const int width = std::max(1, this->width() - textLeft());
    label_->setGeometry(textLeft(), textTop(), width, label_->heightForWidth(width));
}
