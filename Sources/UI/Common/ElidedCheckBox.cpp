#include "UI/Common/ElidedCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

ElidedCheckBox::ElidedCheckBox(QWidget *parent) : QCheckBox(parent) {
    // Its preferred width is the whole text's; it may be given less.
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

void ElidedCheckBox::setElideMode(Qt::TextElideMode mode) {
    mode_ = mode;
    update();
}

int ElidedCheckBox::chromeWidth() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    // The box alone, and what the style adds round a text.
    const int box = style()->sizeFromContents(QStyle::CT_CheckBox, &option, QSize(0, 0), this).width();
    QStyleOptionButton withText = option;
    withText.text = QStringLiteral("x");
    const QRect text = style()->subElementRect(QStyle::SE_CheckBoxContents, &withText, this);
    return std::max(box, text.left()) + 2;
}

QString ElidedCheckBox::shownText() const {
    const int room = std::max(0, width() - chromeWidth());
    return fontMetrics().elidedText(text(), mode_, room);
}

QSize ElidedCheckBox::minimumSizeHint() const {
    // The box and an ellipsis with a few characters either side.
    const QSize whole = QCheckBox::minimumSizeHint();
    const int least = chromeWidth() + fontMetrics().horizontalAdvance(QStringLiteral("Wi…Wi"));
    return {std::min(whole.width(), least), whole.height()};
}

void ElidedCheckBox::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawControl(QStyle::CE_CheckBox, option);
}
