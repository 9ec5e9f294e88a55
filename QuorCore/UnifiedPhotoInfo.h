#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// What is known about one photo, for display: the photo views decide what to leave out, so nothing
// here is validated (empty texts, zero or negative numbers and empty lists are all valid).
struct UnifiedPhotoInfo {
    struct Dimensions {
        qint64 width = 0;
        qint64 height = 0;
        bool operator==(const Dimensions &) const = default;
    };
    struct Row {
        QString label;
        QString value;
        bool operator==(const Row &) const = default;
    };
    using Rows = QList<Row>;
    struct MetadataRows {
        Rows extraRows;
        Rows compositeRows;
        Rows colorRows;
        bool operator==(const MetadataRows &) const = default;
    };

    QString title;
    std::optional<QString> subtitle;
    std::optional<Dimensions> dimensions;
    std::optional<qint64> fileSize;
    std::optional<QString> fileType;
    std::optional<QDateTime> capturedDate;
    std::optional<QDateTime> modifiedDate;
    std::optional<double> duration;
    bool isRaw = false;
    Rows extraRows;
    Rows compositeRows;
    Rows colorRows;

    // The rows of a photo's metadata property list (contact details, composite-template settings,
    // colour settings). Anything missing or unreadable gives empty lists.
    static MetadataRows metadataRows(const QString &filePath);
    // The same for property-list bytes already in memory.
    static MetadataRows metadataRows(const QByteArray &data);
    // (The rows of the fields of the same names, made from a dictionary of texts.)
    static Rows compositeRowsFrom(const QMap<QString, QString> &values);
    static Rows colorRowsFrom(const QMap<QString, QString> &values);
    // Only the entries whose value is text; numbers, Booleans, dates, data, lists and dictionaries go.
    static QMap<QString, QString> textValues(const QVariantMap &values);
};
