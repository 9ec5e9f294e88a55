#pragma once

#include "Records/DatePoint.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One backup run: when it started and ended, what started it, whether the user stopped it, and
// what each source did. Kept in the run history (history.json).
struct RunRecord {
    struct Source {
        // The source's short label at the time of the run.
        QString name;
        qint64 copied = 0;
        qint64 copiedBytes = 0;
        qint64 unchanged = 0;
        qint64 tooNew = 0;
        qint64 deleted = 0;
        qint64 errors = 0;
        // What ended the source early; absent when nothing did.
        std::optional<QString> failure;

        QJsonObject toJson() const;
        // Nothing when a required key is missing or has the wrong type.
        static std::optional<Source> fromJson(const QJsonValue &value);

        friend bool operator==(const Source &, const Source &) = default;
    };

    QUuid id;
    QDateTime started;
    QDateTime ended;
    // "schedule", "repeat" or "manual"; "login" for a start of the login entry that was refused.
    QString trigger;
    bool stopped = false;
    // In the order in which the sources finished.
    QList<Source> sources;

    // A record with a fresh random id.
    static RunRecord make(const QDateTime &started, const QDateTime &ended, const QString &trigger,
                          bool stopped, const QList<Source> &sources);

    // Sorted keys, the id in upper case, dates as internet date-times in whole seconds (UTC).
    QJsonObject toJson() const;
    static std::optional<RunRecord> fromJson(const QJsonValue &value);

    // Sums over the sources, saturating instead of overflowing.
    qint64 totalCopied() const;
    qint64 totalCopiedBytes() const;

    // ~/Library/Application Support/Kestrune/history.json, holding at most historyLimit runs.
    static QString historyFilePath();
    static constexpr qint64 historyLimit = 50;
    // One (ended, bytes copied) pair per record, in the records' order.
    static QList<DatePoint> copiedBytesPoints(const QList<RunRecord> &records);
    // One (ended, files copied) pair per record, in the records' order.
    static QList<DatePoint> copiedFilesPoints(const QList<RunRecord> &records);

    friend bool operator==(const RunRecord &, const RunRecord &) = default;
};
