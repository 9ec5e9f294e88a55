#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/types.h>

// Which threads of a process wait on a FUSE driver's answer, read from the kernel's record of where
// each of its threads sleeps: a test that stops a driver learns so when a call of the program's has
// really reached it, rather than guessing from how far the program had come. Needs root (the tests
// with FUSE disks have it).
namespace FuseRequests {

// How many threads of `pid` sleep inside a FUSE request (none once it has ended).
inline int waitingThreads(pid_t pid) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    int waiting = 0;
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stack(tasks + QLatin1Char('/') + task + QStringLiteral("/stack"));
        if (!stack.open(QIODevice::ReadOnly))
            continue;
        // The frames are the kernel's own function names: a call sleeps on the driver's answer in the
        // one that sends the request, or for a free place in its queue in one of FUSE's own.
        const QByteArray frames = stack.read(65536);
        waiting += frames.contains("request_wait_answer") || frames.contains("] fuse_") ? 1 : 0;
    }
    return waiting;
}

} // namespace FuseRequests
