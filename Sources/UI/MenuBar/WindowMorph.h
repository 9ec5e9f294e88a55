#pragma once

#include <functional>

class QWidget;

// Turns one window into another of a different size: snapshots of both start on the first
// window's frame, cross-fade while they grow or shrink towards the second window's frame (past it
// by the overshoot, away from its top-left corner), and settle on it; then the second window shows.
namespace WindowMorph {

// The second window already has its final frame and is on screen (usually at opacity 0). `swap`
// takes the first window off the screen. Without animation, without snapshots, or where motion is
// reduced or windows cannot be animated, `swap` runs, the second window becomes opaque and
// `completion` runs at once. Completion always runs, once, and no ghost outlives it.
void morph(QWidget *from, QWidget *to, bool animated, double cornerRadius, int durationMs, double overshoot,
           const std::function<void(QWidget *from)> &swap, const std::function<void()> &completion);

} // namespace WindowMorph
