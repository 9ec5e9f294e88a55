#pragma once

#include "App/FlowMap/FlowScene.h"
#include "App/FlowMap/FlowStation.h"
#include "App/FlowMap/TransferFlowMap.h"

#include <QList>

// The timing of the map's motion: when trips leave a station and how old they are in a frame, how
// strongly the resting marker of an idle link shows, the fades and the arrival pulse. Plain
// functions of one frame's scene; nothing is remembered between frames.
namespace FlowMotion {

inline constexpr double staggerStep = 0.2;
inline constexpr double tripInterval = 1.9;
inline constexpr double travelTime = 1.2;
inline constexpr double glyphSpacing = 0.14;
inline constexpr double markerFadeOut = 0.3;
inline constexpr double markerFadeBack = 0.55;
inline constexpr double arrivalPulseTime = 0.2;

// q² × (3 − 2q).
double smoothstep(double q);
// (i mod 4) × 0.2 s.
double stagger(int index);
// How long a trip takes, for the resting marker's return: 1.48 s with three glyphs, else 1.2 s.
double tripDuration(TransferFlowMap::Style style);

// At most two trip ages in seconds for station i of the scene, oldest first.
QList<double> tripAges(const FlowScene &scene, int index);
// 0 to 1: the resting marker fades out as a run starts and comes back as its last trip ends.
double restMarkerStrength(const FlowScene &scene, int index);

// A glyph of the short-arrow, files, dots and trail styles at progress p: in over the first 15 %,
// out over the last quarter.
double glyphFade(double p);
// A dart of the arrows style at age a.
double dartFade(double age);
// What a trip of the styles other than pulley adds to the arrival pulse at age a.
double arrivalContribution(double age);

// The colour family and opacity of a station's link.
struct LinkTone {
    enum class Color { red, orange, secondary };
    Color color = Color::secondary;
    double opacity = 0.5;
    friend bool operator==(const LinkTone &, const LinkTone &) = default;
};
LinkTone linkTone(FlowStation::Status status, bool anyLive);
// Whether an idle link of this status shows a resting marker at all (never in the pulley style).
bool hasRestMarker(FlowStation::Status status, TransferFlowMap::Style style);

} // namespace FlowMotion
