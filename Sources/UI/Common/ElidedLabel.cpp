/*
 * Replaces QLabel's painting with a single line elided to the present width. The size policy and
 * the zero minimum width let a layout make the label narrower than its text, and shownText()
 * shortens the text again at each paint.
 */
#include "UI/Common/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    mode_ = mode;
    update();
}

QString ElidedLabel::shownText() const {
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    return fontMetrics().elidedText(text(), mode_, area.width());
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    // Caps the hint at the width of the whole text on one line, plus margins and 4 spare pixels.
    return {std::min(hint.width(), fontMetrics().horizontalAdvance(text()) + 2 * margin() + 4),
            hint.height()};
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Must stay the same rectangle as in shownText(), or the text would be elided for a different
    // width than it is drawn in.
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(area, int(alignment()) | Qt::TextSingleLine, shownText());
}
