#include "UI/Common/NumberField.h"

#include <algorithm>
#include <cmath>

NumberField::NumberField(std::function<qint64()> get, std::function<void(qint64)> set, qint64 lower,
                         qint64 upper, QWidget *parent)
    : CommitField(Binding{[get] { return double(get()); }, [set](double value) { set(rounded(value)); }},
                  double(lower), double(upper), 0, parent) {}

qint64 NumberField::rounded(double value) {
    if (std::isnan(value))
        return 0;
    // 2^63 is the first double outside the range; the largest double below it converts safely.
    const double bounded = std::clamp(std::round(value), -9223372036854775808.0, 9223372036854774784.0);
    return static_cast<qint64>(bounded);
}
