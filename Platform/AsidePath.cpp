/*
 * Picks a name from the current local time, to the second, then checks the disk and tries suffixes
 * 2 to 999; it creates and moves nothing.
 */
#include "Platform/AsidePath.h"

#include <QDateTime>
#include <QFileInfo>

namespace AsidePath {

QString forUnreadable(const QString &filePath) {
    const QString base = filePath + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate) && n < 1000; ++n)
        candidate = base + QLatin1Char('-') + QString::number(n);
    return candidate;
}

} // namespace AsidePath
