/*
 * Sets up a push button as flat, accent-coloured text and paints the focus ring over the normal
 * button drawing while keyboard focus is to be shown.
 */
#include "UI/Common/LinkButton.h"

#include "UI/Common/FocusRing.h"
#include "UI/Common/Tints.h"

#include <QPainter>

LinkButton::LinkButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {
    setFlat(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    Tints::setTextColor(this, Tints::accent(palette()));
}

void LinkButton::paintEvent(QPaintEvent *event) {
    QPushButton::paintEvent(event);
    if (!FocusRing::shows(this))
        return;
    QPainter painter(this);
    FocusRing::paint(painter, QRectF(rect()), 4, Tints::accent(palette()));
}
