#include "QuorLog/OSLogSink.h"

// The location of this file is of no use to whoever reads the journal.
#define SD_JOURNAL_SUPPRESS_LOCATION 1
#include <systemd/sd-journal.h>

#include <sys/uio.h>
#include <syslog.h>

OSLogSink::OSLogSink(const QString &subsystem)
    : subsystem_(subsystem), identifierField_(QByteArrayLiteral("SYSLOG_IDENTIFIER=") + subsystem.toUtf8()) {}

int OSLogSink::priority(LogLevel level) {
    switch (level) {
    case LogLevel::error:
        return LOG_ERR;
    case LogLevel::info:
        return LOG_INFO;
    case LogLevel::debug:
        return LOG_DEBUG;
    }
    return LOG_INFO;
}

QByteArray OSLogSink::logger(const QString &category) {
    QMutexLocker locker(&lock_);
    auto found = loggers_.constFind(category);
    if (found != loggers_.constEnd())
        return found.value();
    QByteArray field = QByteArrayLiteral("QUOR_CATEGORY=") + category.toUtf8();
    loggers_.insert(category, field);
    return field;
}

qsizetype OSLogSink::loggerCount() const {
    QMutexLocker locker(&lock_);
    return loggers_.size();
}

void OSLogSink::write(const LogEntry &entry) {
    const QByteArray categoryField = logger(entry.category);
    const QByteArray priorityField =
        QByteArrayLiteral("PRIORITY=") + QByteArray::number(priority(entry.level));
    const QByteArray messageField = QByteArrayLiteral("MESSAGE=") + entry.message.toUtf8();
    // sd_journal_sendv takes the fields as they are: no format string, so a "%" in a message
    // is harmless, and line breaks in a message stay within the one record.
    const QByteArray *fields[] = {&messageField, &priorityField, &identifierField_, &categoryField};
    struct iovec vector[4];
    for (int i = 0; i < 4; ++i) {
        vector[i].iov_base = const_cast<char *>(fields[i]->constData());
        vector[i].iov_len = static_cast<size_t>(fields[i]->size());
    }
    // The result is ignored on purpose: without a journal the record is simply gone.
    (void)sd_journal_sendv(vector, 4);
}
