#include "RemoteStation/CommandLineSettings.h"

#include "RemoteStation/StationRole.h"

const QList<SettableDefault> &CommandLineSettings::all() {
    using Kind = SettableDefault::Kind;
    static const QList<SettableDefault> list{
        {StationRoles::defaultsKey,
         Kind::choice,
         0,
         0,
         {StationRoles::rawValue(StationRole::backupStation),
          StationRoles::rawValue(StationRole::remoteStation)}},
        {QStringLiteral("backupAfterMinutes"), Kind::wholeNumber, 0, 1440, {}},
        {QStringLiteral("deleteEnabled"), Kind::boolean, 0, 0, {}},
        {QStringLiteral("deleteAfterDays"), Kind::wholeNumber, 1, 3650, {}},
        {QStringLiteral("repeatEnabled"), Kind::boolean, 0, 0, {}},
        {QStringLiteral("repeatMinutes"), Kind::wholeNumber, 5, 1440, {}},
        {QStringLiteral("saveLogs"), Kind::boolean, 0, 0, {}},
        {QStringLiteral("logDays"), Kind::wholeNumber, 1, 365, {}},
    };
    return list;
}
