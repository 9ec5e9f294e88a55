#pragma once

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>

#include <concepts>
#include <optional>

// The untyped half of a history store: the file, its limit and the change signal. Lives on the
// main thread and has no lock.
class HistoryStoreBase : public QObject {
    Q_OBJECT
public:
    const QString &filePath() const { return filePath_; }
    qint64 limit() const { return limit_; }

signals:
    // After every change of the records.
    void recordsChanged();

protected:
    // A limit below 1 counts as 1.
    HistoryStoreBase(const QString &filePath, qint64 limit, QObject *parent);

    // The file's top-level array. Nothing when the file is missing, unreadable or not an array; the
    // last two also mark the file to be kept aside before the next save.
    std::optional<QJsonArray> readArray();
    // A file that held an array with a bad record: kept aside before the next save as well.
    void markMalformed(const QString &reason);
    // Pretty-printed with sorted keys, written atomically as a private file; failures are logged only.
    void writeArray(const QJsonArray &array);

private:
    QString filePath_;
    qint64 limit_;
    // Why the file on disk could not be used; set until it has been moved out of the way.
    std::optional<QString> unusableReason_;
};

// A record type the store can keep: JSON coding both ways.
template <typename Record>
concept HistoryRecord = requires(const Record &record, const QJsonValue &value) {
    { record.toJson() } -> std::convertible_to<QJsonValue>;
    { Record::fromJson(value) } -> std::same_as<std::optional<Record>>;
};

// A list of records, newest first, capped at a limit and mirrored to a JSON file that survives
// restarts. A missing file is an empty history; a file that cannot be read or decoded is kept aside
// (renamed "<file>.unreadable-<time>") and logged before the next save replaces it.
template <HistoryRecord Record> class HistoryStore : public HistoryStoreBase {
public:
    HistoryStore(const QString &filePath, qint64 limit, QObject *parent = nullptr)
        : HistoryStoreBase(filePath, limit, parent) {
        load();
    }

    const QList<Record> &records() const { return records_; }

    // Adds the record as the newest, drops the oldest beyond the limit and saves.
    void add(const Record &record) {
        records_.prepend(record);
        if (records_.size() > limit())
            records_.erase(records_.begin() + limit(), records_.end());
        emit recordsChanged();
        save();
    }

    void clear() {
        records_.clear();
        emit recordsChanged();
        save();
    }

    void save() {
        QJsonArray array;
        for (const Record &record : records_)
            array.append(record.toJson());
        writeArray(array);
    }

    // One (date, bytes) pair per record, newest first; for record types that offer it.
    auto copiedBytesPoints() const requires requires(const QList<Record> &list) {
        Record::copiedBytesPoints(list);
    }
    { return Record::copiedBytesPoints(records_); }

private:
    void load() {
        const std::optional<QJsonArray> array = readArray();
        if (!array)
            return;
        QList<Record> loaded;
        for (const QJsonValue &value : *array) {
            std::optional<Record> record = Record::fromJson(value);
            if (!record) {
                markMalformed(QStringLiteral("record %1 is malformed").arg(loaded.size() + 1));
                return;
            }
            if (loaded.size() < limit())
                loaded.append(std::move(*record));
        }
        records_ = std::move(loaded);
    }

    QList<Record> records_;
};
