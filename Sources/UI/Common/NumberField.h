#pragma once

#include "UI/Common/CommitField.h"

#include <functional>

// A committing field over a whole number: the committed number is rounded to the nearest whole
// number, halves away from zero.
class NumberField : public CommitField {
    Q_OBJECT
public:
    NumberField(std::function<qint64()> get, std::function<void(qint64)> set, qint64 lower, qint64 upper,
                QWidget *parent = nullptr);

    // Halves away from zero; the value is clamped into the range of whole numbers first.
    static qint64 rounded(double value);
};
