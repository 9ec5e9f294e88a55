#include "QuorLog/ConsoleLogSink.h"

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

void ConsoleLogSink::write(const LogEntry &entry) {
    // One write() per entry keeps lines from different threads whole; stdio buffering would not.
    const QByteArray bytes = (entry.formattedLine() + QLatin1Char('\n')).toUtf8();
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}
