#include "UI/Common/ProminentButton.h"

#include "UI/Common/FocusRing.h"

#include <QEvent>
#include <QPainter>

ProminentButton::ProminentButton(QWidget *parent) : QPushButton(parent) {
    setAutoDefault(false);
}

ProminentButton::ProminentButton(const QString &text, QWidget *parent) : ProminentButton(parent) {
    setText(text);
}

void ProminentButton::setProminent(bool prominent) {
    setProperty("prominent", prominent);
    if (prominent == prominent_)
        return;
    prominent_ = prominent;
    setDefault(prominent);
    applyLook();
    updateGeometry();
}

QSize ProminentButton::sizeHint() const {
    return QPushButton::sizeHint() + QSize(2 * extraHorizontalPadding, 2 * extraVerticalPadding);
}

QSize ProminentButton::minimumSizeHint() const {
    return QPushButton::minimumSizeHint() + QSize(2 * extraHorizontalPadding, 2 * extraVerticalPadding);
}

void ProminentButton::changeEvent(QEvent *event) {
    QPushButton::changeEvent(event);
    // A new colour scheme brings a new accent; follow it.
    if (!applying_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
        applyLook();
}

void ProminentButton::paintEvent(QPaintEvent *event) {
    QPushButton::paintEvent(event);
    // The style marks the focus in the accent colour, which is this button's own fill: the mark is
    // drawn in the text's colour inside the fill instead.
    if (!prominent_ || !FocusRing::shows(this))
        return;
    QPainter painter(this);
    constexpr double inset = 3;
    FocusRing::paint(painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset), 3,
                     palette().color(QPalette::ButtonText));
}

void ProminentButton::applyLook() {
    applying_ = true;
    // Only the two button roles are set, so every other colour, the accent among them, still
    // follows the window; off, the button takes all of its colours from the window again.
    QPalette look;
    if (prominent_) {
        const QPalette inherited = palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            look.setColor(group, QPalette::Button, inherited.color(group, QPalette::Highlight));
            look.setColor(group, QPalette::ButtonText, inherited.color(group, QPalette::HighlightedText));
        }
    }
    setPalette(look);
    applying_ = false;
}
