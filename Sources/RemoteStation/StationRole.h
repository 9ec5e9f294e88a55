#pragma once

#include <QString>

#include <optional>

// The role of this computer, stored under the user default "stationRole" by its raw value.
enum class StationRole { backupStation, remoteStation };

namespace StationRoles {

inline const QString defaultsKey = QStringLiteral("stationRole");

// "backupStation" or "remoteStation".
QString rawValue(StationRole role);
// Only the two raw values are roles; any other text gives nothing.
std::optional<StationRole> fromRawValue(const QString &text);
// "Backup Station" or "Remote Station".
QString displayName(StationRole role);
// The one-sentence description shown under the name.
QString description(StationRole role);
// The symbol of the role's settings section.
QString symbolName(StationRole role);
// The role a change from this one leads to.
StationRole other(StationRole role);

} // namespace StationRoles
