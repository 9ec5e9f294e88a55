#pragma once

#include "UI/Common/CommitField.h"

// A committing field over a decimal number, shown with up to three fraction digits.
class DecimalField : public CommitField {
    Q_OBJECT
public:
    static constexpr int digits = 3;

    DecimalField(std::function<double()> get, std::function<void(double)> set, double lower, double upper,
                 QWidget *parent = nullptr)
        : CommitField(Binding{std::move(get), std::move(set)}, lower, upper, digits, parent) {}
};
