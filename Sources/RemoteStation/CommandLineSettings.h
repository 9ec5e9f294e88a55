#pragma once

#include "App/SettableDefault.h"

#include <QList>
#include <QVariantMap>

// The stored values `kestrune --set-default` may set, with what each takes: the role by its two raw
// values and the plain settings of the settings windows in their ranges. Each goes where the role
// that the stored values name reads it: a Remote Station keeps its rules in its own settings, and
// takes no key only a Backup Station has. The daily schedule is not among them: it is on only
// together with its installed job, which its sheet makes.
namespace CommandLineSettings {
const QList<SettableDefault> &all();
// Whether the next start runs as a Remote Station, as it reads the stored role.
bool runsAsRemoteStation(const QVariantMap &values);
} // namespace CommandLineSettings
