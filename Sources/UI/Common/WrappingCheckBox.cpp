/*
 * Passes text and parent on to the shared wrapping base.
 */
#include "UI/Common/WrappingCheckBox.h"

WrappingCheckBox::WrappingCheckBox(const QString &text, QWidget *parent) : WrappingButton(text, parent) {}
