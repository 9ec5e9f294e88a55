/*
 * Computes a frame's motion values from the scene and plain numbers, keeping no state, so the same
 * input gives the same picture. The trip functions look up a station's run clock by its id, shift
 * it by the station's stagger and count off trips every tripInterval. tripAges and
 * restMarkerStrength must agree on which trip is the last, or the marker would return at the wrong
 * moment.
 */
#include "App/FlowMap/FlowMotion.h"

#include <algorithm>
#include <cmath>

double FlowMotion::smoothstep(double q) {
    return q * q * (3 - 2 * q);
}

double FlowMotion::stagger(int index) {
    // The delay wraps after four stations: index 5 waits 0.2 s, just like index 1.
    return (index % 4) * staggerStep;
}

double FlowMotion::tripDuration(TransferFlowMap::Style style) {
    switch (style) {
    case TransferFlowMap::Style::files:
    case TransferFlowMap::Style::dots:
    case TransferFlowMap::Style::arrowTrail:
        return 1.48;
    case TransferFlowMap::Style::pulley:
    case TransferFlowMap::Style::arrows:
    case TransferFlowMap::Style::shortArrow:
        break;
    }
    return 1.2;
}

QList<double> FlowMotion::tripAges(const FlowScene &scene, int index) {
    if (index < 0 || index >= scene.stations.size())
        return {};
    const auto clock = scene.live.constFind(scene.stations[index].id);
    if (clock == scene.live.constEnd())
        return {};
    const double sigma = stagger(index);
    const double t = clock->elapsed - sigma;
    if (t < 0)
        return {};
    // Trip k is the newest to have left. With index 1 and 4.5 s elapsed, t is 4.3 and k is 2,
    // giving ages 2.4 and 0.5.
    const double k = std::floor(t / tripInterval);
    QList<double> ages;
    for (const double c : {k - 1, k}) {
        if (c < 0)
            continue;
        // A trip counts if the run was still going when it left; atLeastOne grants trip 0 even to
        // a run that ended before its stagger passed.
        const bool counts =
            !clock->end || *clock->end >= c * tripInterval + sigma || (c == 0 && clock->atLeastOne);
        if (counts)
            ages.append(t - c * tripInterval);
    }
    return ages;
}

double FlowMotion::restMarkerStrength(const FlowScene &scene, int index) {
    if (scene.live.isEmpty() || index < 0 || index >= scene.stations.size())
        return 1;
    const auto clock = scene.live.constFind(scene.stations[index].id);
    if (clock == scene.live.constEnd())
        return 1;
    const double sigma = stagger(index);
    const double t = clock->elapsed - sigma;
    if (t < 0)
        return 1;
    const double out = std::pow(1 - std::min(std::max(t / markerFadeOut, 0.0), 1.0), 2);
    if (!clock->end)
        return out;
    // Number of the last trip, by the same departure rule as tripAges. Below zero none ever left,
    // so the marker stays at full strength.
    double n = std::floor((*clock->end - sigma) / tripInterval);
    if (clock->atLeastOne)
        n = std::max(n, 0.0);
    else if (n < 0)
        return 1;
    // The return begins 0.15 s before the last trip ends. For index 0, an end at 4.5 s and a 1.48
    // s trip, n is 2 and the start is 5.13.
    const double start = n * tripInterval + tripDuration(scene.style) - 0.15;
    const double back = smoothstep(std::min(std::max((t - start) / markerFadeBack, 0.0), 1.0));
    return std::max(out, back);
}

double FlowMotion::glyphFade(double p) {
    return std::min(std::max(std::min(p / 0.15, 4 * (1 - p)), 0.0), 1.0);
}

double FlowMotion::dartFade(double age) {
    // Full from 0.15 s to 1.05 s, with a linear ramp on either side.
    return std::min({1.0, age / 0.15, (travelTime - age) / 0.15});
}

double FlowMotion::arrivalContribution(double age) {
    const double w = age - travelTime;
    // Half a sine wave, peaking 0.1 s after the glyph arrives.
    if (w >= 0 && w < arrivalPulseTime)
        return std::sin(M_PI * w / arrivalPulseTime);
    return 0;
}

FlowMotion::LinkTone FlowMotion::linkTone(FlowStation::Status status, bool anyLive) {
    switch (status) {
    case FlowStation::Status::problem:
    case FlowStation::Status::late:
        // Idle links dim while a run is live anywhere on the map; only the off tone ignores
        // anyLive.
        return {LinkTone::Color::red, anyLive ? 0.35 : 0.55};
    case FlowStation::Status::warning:
        return {LinkTone::Color::orange, anyLive ? 0.35 : 0.55};
    case FlowStation::Status::off:
        return {LinkTone::Color::secondary, 0.2};
    case FlowStation::Status::ok:
    case FlowStation::Status::checking:
    case FlowStation::Status::unknown:
        break;
    }
    return {LinkTone::Color::secondary, anyLive ? 0.18 : 0.5};
}

bool FlowMotion::hasRestMarker(FlowStation::Status status, TransferFlowMap::Style style) {
    if (style == TransferFlowMap::Style::pulley)
        return false;
    return status != FlowStation::Status::problem && status != FlowStation::Status::late &&
           status != FlowStation::Status::off;
}
