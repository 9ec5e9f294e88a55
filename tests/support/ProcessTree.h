#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/types.h>
#include <unistd.h>

// The processes below one (by default this test's: the station's sshd and all it starts, a send's own
// rsync and ssh), from the kernel's lists of each thread's children. Quick where a look at every process
// is not: on a busy machine that look takes longer than a whole local transfer, which a test watching
// for it then misses. A process whose parent ended (a receive whose connection is gone) is no longer
// below.
namespace ProcessTree {

inline QList<pid_t> descendants(pid_t root = ::getpid()) {
    QList<pid_t> found;
    QList<pid_t> parents{root};
    // Bounded: a test's own process tree is a few dozen processes.
    for (qsizetype next = 0; next < parents.size() && parents.size() < 4096; ++next) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(parents.at(next));
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &entry : children.readAll().split(' ')) {
                bool number = false;
                const pid_t pid = pid_t(entry.trimmed().toInt(&number));
                if (number && !parents.contains(pid)) {
                    parents << pid;
                    found << pid;
                }
            }
        }
    }
    return found;
}

// The words of a process's command line; none once it has ended.
inline QList<QByteArray> commandLine(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\0');
}

} // namespace ProcessTree
