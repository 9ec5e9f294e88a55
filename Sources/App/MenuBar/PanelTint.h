#pragma once

// The colours the small windows' texts and symbols take, by name; the views turn them into the
// palette's colours.
enum class PanelTint { primary, secondary, gray, yellow, green, red, orange };
