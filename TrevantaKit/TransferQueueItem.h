#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace TrevantaKit {

// One download or upload in the transfer queue, with the texts and figures a list shows for it.
// Local files are absolute paths.
struct TransferQueueItem {
    enum class Direction { download, upload };

    struct State {
        enum class Case { queued, running, finished, cancelled, failed };
        Case kind = Case::queued;
        // The failure text of a failed item.
        QString failure;

        static State queued() { return {Case::queued, {}}; }
        static State running() { return {Case::running, {}}; }
        static State finished() { return {Case::finished, {}}; }
        static State cancelled() { return {Case::cancelled, {}}; }
        static State failed(const QString &text) { return {Case::failed, text}; }

        bool operator==(const State &other) const = default;
        // Finished, failed or cancelled; queued and running items are active.
        bool isDone() const { return kind != Case::queued && kind != Case::running; }
        bool isActive() const { return !isDone(); }
    };

    QUuid id;
    qint64 sequence = 0;
    Direction direction = Direction::download;
    QString name;
    QString remotePath;
    QString localPath;
    State state;
    qint64 bytesTransferred = 0;
    qint64 totalBytes = 0;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> finishedAt;
    std::optional<int> parallelRequests;

    bool operator==(const TransferQueueItem &other) const = default;

    static QString rawValue(Direction direction);
    static std::optional<Direction> directionFromRawValue(const QString &text);
    // "arrow.down.circle" or "arrow.up.circle".
    static QString symbolName(Direction direction);

    // bytesTransferred over totalBytes, clamped to 0 … 1; 0 when the total is unknown.
    double fraction() const;
    // Seconds from start to finish, when both are known and the difference is positive.
    std::optional<double> duration() const;
    std::optional<double> averageRate() const;
    std::optional<QString> durationText() const;
    // "2.1 MB/s".
    std::optional<QString> rateText() const;
    // "1 at a time" or "64 parallel".
    std::optional<QString> parallelText() const;
    // What the list shows for the item's state at the time given ("Waiting…", "Completed …", …).
    QString statusText(const QDateTime &now) const;
    QString statusText() const;

    // "0.5s", "60.0s" below a minute; "1m 15s", "62m 5s" from a minute on.
    static QString formatDuration(double seconds);
    // A time of day as the locale writes it, with its seconds.
    static QString timeOfDayText(const QDateTime &when);
};

} // namespace TrevantaKit
