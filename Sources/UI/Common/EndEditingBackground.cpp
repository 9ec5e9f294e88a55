/*
 * Clears the focus of the window's text editor; for a CommitField, that focus loss is what commits
 * the typed number.
 */
#include "UI/Common/EndEditingBackground.h"

#include "UI/Common/NoInitialFocus.h"

#include <QMouseEvent>

void EndEditingBackground::endEditing(QWidget *widget) {
    if (!widget)
        return;
    QWidget *focused = widget->window()->focusWidget();
    if (focused && NoInitialFocus::isTextEditor(focused))
        focused->clearFocus();
}

void EndEditingBackground::mousePressEvent(QMouseEvent *event) {
    endEditing(this);
    QWidget::mousePressEvent(event);
}
