/*
 * Passes text and parent on to the shared wrapping base.
 */
#include "UI/Common/WrappingRadioButton.h"

WrappingRadioButton::WrappingRadioButton(const QString &text, QWidget *parent)
    : WrappingButton(text, parent) {}
