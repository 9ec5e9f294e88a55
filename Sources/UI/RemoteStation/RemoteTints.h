#pragma once

#include "RemoteStation/RemoteStationTexts.h"

#include <QColor>
#include <QPalette>

// The colours of the Remote Station's texts in the windows' palette.
namespace RemoteTints {
// `none` takes the palette's secondary text colour.
QColor color(RemoteStationTexts::Tint tint, const QPalette &palette);
} // namespace RemoteTints
