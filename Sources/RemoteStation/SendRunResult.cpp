/*
 * Derives a run's totals and its one-line summary from the folders' own summaries each time they
 * are asked for, so no separate count has to be kept in step. The text reports the folders alone;
 * how the check-in went is not in it.
 */
#include "RemoteStation/SendRunResult.h"

#include "Records/ByteCountText.h"

qint64 SendRunResult::filesSent() const {
    qint64 total = 0;
    for (const Folder &folder : folders)
        total += folder.summary.sent;
    return total;
}

qint64 SendRunResult::bytesSent() const {
    qint64 total = 0;
    for (const Folder &folder : folders)
        total += folder.summary.sentBytes;
    return total;
}

// Counts folders, not errors: one folder with five errors adds 1.
qint64 SendRunResult::failures() const {
    qint64 count = 0;
    for (const Folder &folder : folders) {
        if (folder.summary.hasProblem())
            ++count;
    }
    return count;
}

bool SendRunResult::stopped() const {
    for (const Folder &folder : folders) {
        if (folder.summary.cancelled)
            return true;
    }
    return false;
}

QString SendRunResult::summaryText() const {
    const qint64 files = filesSent();
    QString text = QStringLiteral("sent %1 file").arg(files);
    if (files != 1)
        text += QLatin1Char('s');
    text += QStringLiteral(" (") + ByteCountText::fileSize(bytesSent()) + QLatin1Char(')');
    const qint64 problems = failures();
    if (problems > 0) {
        text += QStringLiteral(" — %1 folder").arg(problems);
        if (problems != 1)
            text += QLatin1Char('s');
        text += QStringLiteral(" with problems");
    }
    // One full disk can stop several folders, so the text is added at the first such folder and
    // the loop ends.
    for (const Folder &folder : folders) {
        if (folder.summary.backupStationDiskFull) {
            text += QStringLiteral(" — ") + SendFolderSummary::diskFullText;
            break;
        }
    }
    if (stopped())
        text += QStringLiteral(" — stopped");
    return text;
}
