#pragma once

#include "App/SettableDefault.h"

#include <QList>

// The stored values `kestrune --set-default` may set, with what each takes: the role by its two raw
// values and the plain settings of the settings windows in their ranges. The daily schedule is not
// among them: it is on only together with its installed job, which its sheet makes.
namespace CommandLineSettings {
const QList<SettableDefault> &all();
} // namespace CommandLineSettings
