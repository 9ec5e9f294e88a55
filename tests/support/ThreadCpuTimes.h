#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

// Nanoseconds a thread has run and has waited for a CPU, as the kernel counts them. A wait's length on
// the wall less these is how long the thread was held from running (by a lock, a disk, a sleep), however
// busy the machine.
struct ThreadCpuTimes {
    qint64 ran = 0;
    qint64 waitedForCpu = 0;

    // `task` is a thread's folder: "/proc/<pid>/task/<tid>". Zeros when it can't be read.
    static ThreadCpuTimes of(const QString &task) {
        QFile file(task + QStringLiteral("/schedstat"));
        ThreadCpuTimes times;
        if (!file.open(QIODevice::ReadOnly))
            return times;
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        if (fields.size() >= 2) {
            times.ran = fields.at(0).toLongLong();
            times.waitedForCpu = fields.at(1).toLongLong();
        }
        return times;
    }
    static QString taskOfThisThread() { return QStringLiteral("/proc/self/task/%1").arg(::gettid()); }
    static ThreadCpuTimes ofThisThread() { return of(taskOfThisThread()); }

    // Nanoseconds between `before` and `after` that the thread ran or waited for a CPU.
    static qint64 busyBetween(const ThreadCpuTimes &before, const ThreadCpuTimes &after) {
        return (after.ran - before.ran) + (after.waitedForCpu - before.waitedForCpu);
    }
};
