#pragma once

#include "UI/Common/WrappingButton.h"

#include <QRadioButton>

// A radio button whose text runs on to further lines where its row has no room for one (a small screen
// at a large scale), instead of widening the row past the window. text() is always the whole text,
// and a click anywhere on the button or its text chooses it.
class WrappingRadioButton
    : public WrappingButton<QRadioButton, QStyle::PM_ExclusiveIndicatorWidth,
                            QStyle::PM_RadioButtonLabelSpacing, QStyle::PM_ExclusiveIndicatorHeight,
                            QStyle::CE_RadioButton> {
    Q_OBJECT
public:
    WrappingRadioButton(const QString &text, QWidget *parent = nullptr);
};
