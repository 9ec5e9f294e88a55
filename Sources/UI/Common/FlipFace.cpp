/*
 * Converts a face's angle into the opacity and width FlipCard draws it with. At 60 degrees a
 * turning face is opaque and half as wide; with Reduce Motion it keeps its width at an opacity of
 * one third.
 */
#include "UI/Common/FlipFace.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double FlipFace::opacity(double angle, bool reduceMotion) {
    const double a = std::abs(angle);
    if (reduceMotion)
        return std::max(0.0, 1.0 - a / 90.0);
    return a < 90 ? 1.0 : 0.0;
}

double FlipFace::rotation(double angle, bool reduceMotion) {
    return reduceMotion ? 0.0 : angle;
}

bool FlipFace::takesHits(double angle) {
    return std::abs(angle) < 90;
}

double FlipFace::horizontalScale(double rotation) {
    return std::abs(std::cos(rotation * std::numbers::pi / 180.0));
}
