#pragma once

#include <QLabel>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

// What a check box and a radio button share once their text runs on to further lines where the row has
// no room for one: the indicator drawn alone beside the first line, the text in a word-wrapped label
// beside it, a height for every width. `Button` is QCheckBox or QRadioButton; the metrics and the control
// are that button's own.
template <class Button, QStyle::PixelMetric indicatorWidthMetric, QStyle::PixelMetric spacingMetric,
          QStyle::PixelMetric indicatorHeightMetric, QStyle::ControlElement control>
class WrappingButton : public Button {
public:
    WrappingButton(const QString &text, QWidget *parent) : Button(text, parent) {
        label_ = new QLabel(text, this);
        label_->setTextFormat(Qt::PlainText);
        label_->setWordWrap(true);
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        this->setSizePolicy(policy);
        placeLabel();
    }

    QSize sizeHint() const override {
        // On one line where there is room.
        const int line = this->fontMetrics().horizontalAdvance(this->text()) + 1;
        return {textLeft() + line, std::max(indicatorHeight(), textTop() + this->fontMetrics().height())};
    }

    QSize minimumSizeHint() const override {
        // As narrow as its longest word.
        int word = 0;
        for (const QString &part : this->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            word = std::max(word, this->fontMetrics().horizontalAdvance(part) + 1);
        return {textLeft() + word, sizeHint().height()};
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override {
        const int textWidth = std::max(1, width - textLeft());
        return std::max(indicatorHeight(), textTop() + label_->heightForWidth(textWidth));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // The indicator alone, beside the first line; the label draws the text.
        QStylePainter painter(this);
        QStyleOptionButton option;
        this->initStyleOption(&option);
        option.text.clear();
        option.rect.setHeight(std::max(indicatorHeight(), textTop() + this->fontMetrics().height()));
        painter.drawControl(control, option);
    }

    void resizeEvent(QResizeEvent *event) override {
        Button::resizeEvent(event);
        placeLabel();
        // Not every box round it asks its rows' height for their width: the lines this width takes are
        // its least height, so the row grows to hold them. The height never changes the width, so this
        // settles at once.
        const int lines = heightForWidth(this->width());
        if (this->minimumHeight() != lines)
            this->setMinimumHeight(lines);
    }

    // A click anywhere on the indicator or its text is a click on the button.
    bool hitButton(const QPoint &position) const override { return this->rect().contains(position); }

private:
    // Where the text starts: past the indicator and the spacing beside it.
    int textLeft() const {
        return this->style()->pixelMetric(indicatorWidthMetric, nullptr, this) +
               this->style()->pixelMetric(spacingMetric, nullptr, this);
    }
    int indicatorHeight() const { return this->style()->pixelMetric(indicatorHeightMetric, nullptr, this); }
    // The text's first line is centred on the indicator.
    int textTop() const { return std::max(0, (indicatorHeight() - this->fontMetrics().height()) / 2); }
    void placeLabel() {
        const int width = std::max(1, this->width() - textLeft());
        label_->setGeometry(textLeft(), textTop(), width, label_->heightForWidth(width));
    }

    QLabel *label_;
};
