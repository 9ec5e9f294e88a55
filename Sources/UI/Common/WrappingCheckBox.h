#pragma once

#include "UI/Common/WrappingButton.h"

#include <QCheckBox>

// A check box whose text runs on to further lines where its row has no room for one (a small screen
// at a large scale), instead of widening the row past the window. text() is always the whole text,
// and a click anywhere on the box or its text toggles it.
class WrappingCheckBox
    : public WrappingButton<QCheckBox, QStyle::PM_IndicatorWidth, QStyle::PM_CheckBoxLabelSpacing,
                            QStyle::PM_IndicatorHeight, QStyle::CE_CheckBox> {
    Q_OBJECT
public:
    WrappingCheckBox(const QString &text, QWidget *parent = nullptr);
};
