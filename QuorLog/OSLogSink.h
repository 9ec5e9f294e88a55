#pragma once

#include "QuorLog/LogSink.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

// Writes each entry's message to the systemd journal, tagged with the subsystem as
// SYSLOG_IDENTIFIER, the category as QUOR_CATEGORY and a syslog priority by level. A journal
// that is not there swallows the records.
class OSLogSink : public LogSink {
public:
    explicit OSLogSink(const QString &subsystem);

    void write(const LogEntry &entry) override;

    QString subsystem() const { return subsystem_; }
    // The prepared "QUOR_CATEGORY=<category>" field of a category, made on first use and kept.
    QByteArray logger(const QString &category);
    // How many categories have a prepared field.
    qsizetype loggerCount() const;

    // The journal priority of a level (LOG_ERR, LOG_INFO, LOG_DEBUG).
    static int priority(LogLevel level);

private:
    const QString subsystem_;
    const QByteArray identifierField_;
    mutable QMutex lock_;
    QHash<QString, QByteArray> loggers_;
};
