/*
 * Looks up a themed icon for the role, falling back to the application style's own; any role but
 * remoteStation gets the drive icon.
 */
#include "UI/Role/RoleIcon.h"

#include <QApplication>
#include <QStyle>

QIcon RoleIcon::icon(StationRole role) {
    if (role == StationRole::remoteStation)
        return QIcon::fromTheme(QStringLiteral("document-send"),
                                QApplication::style()->standardIcon(QStyle::SP_ArrowUp));
    return QIcon::fromTheme(QStringLiteral("drive-harddisk"),
                            QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon));
}
