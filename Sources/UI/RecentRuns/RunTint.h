#pragma once

#include "App/RunTexts.h"

#include <QColor>
#include <QPalette>

// The colour of a run text's tint in a palette.
namespace RunTint {
QColor color(RunTexts::Tint tint, const QPalette &palette);
} // namespace RunTint
