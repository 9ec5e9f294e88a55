/*
 * Turns one source's outcome into its log line, where a failure replaces all the counts and a stop
 * is added after them.
 */
#include "Copy/CopySummary.h"

#include "Records/ByteCountText.h"

#include <QStringList>

QString CopySummary::text() const {
    if (failure)
        return QStringLiteral("FAILED — ") + *failure;
    QStringList parts;
    parts << QStringLiteral("copied %1 (%2)").arg(copied).arg(ByteCountText::fileSize(copiedBytes));
    parts << QStringLiteral("unchanged %1").arg(unchanged);
    parts << QStringLiteral("too new %1").arg(tooNew);
    // This count, the kept one and the folders removed appear only above zero; the others are
    // shown even at 0, so an idle source still gets a full line.
    if (backupNewer > 0)
        parts << QStringLiteral("backup newer %1").arg(backupNewer);
    parts << QStringLiteral("deleted %1").arg(deleted);
    if (archiveCopyDiffers > 0)
        parts
            << QStringLiteral("kept %1: its archive copy no longer holds its bytes").arg(archiveCopyDiffers);
    if (foldersRemoved > 0)
        parts << QStringLiteral("folders removed %1").arg(foldersRemoved);
    parts << QStringLiteral("errors %1").arg(errors);
    if (cancelled)
        parts << QStringLiteral("STOPPED");
    return parts.join(QStringLiteral(", "));
}
