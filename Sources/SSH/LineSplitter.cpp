/*
 * Gathers chunks of bytes in pending_ under the lock and decodes them only once a line break has
 * come, so a UTF-8 character split between two chunks stays whole.
 */
#include "SSH/LineSplitter.h"

#include <QStringList>

LineSplitter::LineSplitter(std::function<void(const QString &)> onLine) : onLine_(std::move(onLine)) {}

void LineSplitter::feed(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return;
    QStringList lines;
    {
        std::lock_guard guard(lock_);
        pending_.append(bytes);
        qsizetype start = 0;
        for (qsizetype i = 0; i < pending_.size(); ++i) {
            const char c = pending_.at(i);
            if (c != '\r' && c != '\n')
                continue;
            // From "a\r\nb" this takes "a", skips the empty piece between the two breaks and
            // leaves "b" pending for the next chunk or flush.
            if (i > start)
                lines.append(QString::fromUtf8(pending_.constData() + start, i - start));
            start = i + 1;
        }
        pending_.remove(0, start);
    }
    if (!onLine_)
        return;
    for (const QString &line : lines)
        onLine_(line);
}

void LineSplitter::flush() {
    QByteArray rest;
    {
        std::lock_guard guard(lock_);
        rest.swap(pending_);
    }
    if (!rest.isEmpty() && onLine_)
        onLine_(QString::fromUtf8(rest));
}
