#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>

// rsync's receiver works on for a moment after rsync has been ended, and removes what it made on its way
// out. Waits, bounded, until no process of the machine has its working folder in `folder` or below it.
namespace WorkingFolders {

inline bool noneInside(const QString &folder) {
    const QString inside = QDir(folder).canonicalPath();
    if (inside.isEmpty())
        return true;
    const auto working = [&] {
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return std::any_of(pids.begin(), pids.end(), [&](const QString &pid) {
            const QString cwd = QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/cwd"));
            return !cwd.isEmpty() && (cwd == inside || cwd.startsWith(inside + QLatin1Char('/')));
        });
    };
    QElapsedTimer waited;
    waited.start();
    while (working() && waited.elapsed() < 60000)
        QThread::msleep(50);
    return !working();
}

} // namespace WorkingFolders
