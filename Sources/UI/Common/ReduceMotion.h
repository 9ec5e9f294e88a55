#pragma once

#include <functional>

// Whether views should leave out decorative motion (the flip card fades instead of turning, the
// check mark does not bounce). The application hands in the platform's motion preference; until it
// does, motion is on.
namespace ReduceMotion {

bool isOn();
// Null restores the default (motion on).
void setProvider(std::function<bool()> provider);

} // namespace ReduceMotion
