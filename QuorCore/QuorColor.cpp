/*
 * Makes sRGB colours and compares colours by space name and exact component values, without
 * converting between spaces or allowing a tolerance.
 */
#include "QuorCore/QuorColor.h"

QuorColor QuorColor::srgb(double red, double green, double blue, double alpha) {
    return QuorColor(srgbSpace, {red, green, blue, alpha});
}

bool operator==(const QuorColor &a, const QuorColor &b) {
    // Equal sizes keep the index below valid for both lists.
    if (a.colorSpace_ != b.colorSpace_ || a.components_.size() != b.components_.size())
        return false;
    for (qsizetype i = 0; i < a.components_.size(); ++i) {
        if (!(a.components_[i] == b.components_[i]))
            return false;
    }
    return true;
}
