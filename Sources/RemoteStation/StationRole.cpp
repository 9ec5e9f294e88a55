/*
 * Maps the two station roles to their stored text, their wording and symbol, and each other.
 * rawValue() and fromRawValue() must stay in step, or a stored role would no longer be read back.
 */
#include "RemoteStation/StationRole.h"

// Everything but remoteStation takes the backup branch, here and in the display functions below,
// so a third role would pass as a Backup Station until each function handles it.
QString StationRoles::rawValue(StationRole role) {
    return role == StationRole::remoteStation ? QStringLiteral("remoteStation")
                                              : QStringLiteral("backupStation");
}

// The comparison is exact and case-sensitive: "BackupStation" gives nothing.
std::optional<StationRole> StationRoles::fromRawValue(const QString &text) {
    if (text == QLatin1String("backupStation"))
        return StationRole::backupStation;
    if (text == QLatin1String("remoteStation"))
        return StationRole::remoteStation;
    return std::nullopt;
}

QString StationRoles::displayName(StationRole role) {
    return role == StationRole::remoteStation ? QStringLiteral("Remote Station")
                                              : QStringLiteral("Backup Station");
}

QString StationRoles::description(StationRole role) {
    if (role == StationRole::remoteStation)
        return QStringLiteral("Sends its images to a Backup Station.");
    return QStringLiteral(
        "All images end up here. It collects from remote stations and receives what they send.");
}

QString StationRoles::symbolName(StationRole role) {
    return role == StationRole::remoteStation ? QStringLiteral("tray.and.arrow.up")
                                              : QStringLiteral("archivebox");
}

StationRole StationRoles::other(StationRole role) {
    return role == StationRole::remoteStation ? StationRole::backupStation : StationRole::remoteStation;
}
