/*
 * Finds the rsync child through /proc and follows its count of bytes read from one poll of idle()
 * to the next. A change in the count restarts the clock; a count that stands still for the limit
 * sets ended_, which is not cleared again.
 */
#include "RemoteStation/TransferIdleWatch.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

// Gives empty bytes when the process has gone, which the callers take as no match or no count. The
// marker has to lie within the first 64 KiB of the command line.
QByteArray readSmallFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

} // namespace

TransferIdleWatch::TransferIdleWatch(QByteArray marker, double idleSeconds)
    : marker_(std::move(marker)), idleSeconds_(idleSeconds) {}

pid_t TransferIdleWatch::find() const {
    const QByteArray parent = QByteArray::number(qint64(::getpid()));
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        // "<pid> (<name>) <state> <ppid> …": the name may hold anything, so the fields after its last ")".
        const QByteArray stat = readSmallFile(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // For "4711 (a) b) S 4700 …" the text after the last ")" and its space splits into "S",
        // "4700" and so on, so the parent is field 1.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields.at(1) != parent)
            continue;
        const QByteArray commandLine =
            readSmallFile(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        // The arguments are separated by zero bytes, and the marker must equal a whole one, not
        // just a part.
        if (commandLine.split('\0').contains(marker_))
            return pid;
    }
    return 0;
}

qint64 TransferIdleWatch::bytesRead() const {
    const QByteArray io = readSmallFile(QStringLiteral("/proc/%1/io").arg(pid_));
    for (const QByteArray &line : io.split('\n')) {
        if (line.startsWith("rchar: ")) {
            bool ok = false;
            const qint64 count = line.mid(7).trimmed().toLongLong(&ok);
            return ok ? count : -1;
        }
    }
    return -1;
}

bool TransferIdleWatch::idle() {
    if (ended_)
        return true;
    if (pid_ == 0) {
        pid_ = find();
        if (pid_ == 0)
            return false;
        // No real count is -1, so the first reading of a newly found process counts as movement
        // and restarts the clock.
        lastRead_ = -1;
    }
    const qint64 read = bytesRead();
    if (read < 0) {
        // Ended, or tried again as a new process.
        pid_ = 0;
        return false;
    }
    if (read != lastRead_ || !sinceMoved_.isValid()) {
        lastRead_ = read;
        sinceMoved_.start();
        return false;
    }
    // With a limit of 60 s, an unchanged count is not idle at 59900 ms but is at 60000 ms.
    ended_ = double(sinceMoved_.elapsed()) >= idleSeconds_ * 1000.0;
    return ended_;
}
