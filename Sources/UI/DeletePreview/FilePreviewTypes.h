#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The values a file preview list shows: sections of groups of file rows.
struct FilePreviewRow {
    int id = 0;
    QString path;
    QDateTime modified;
    qint64 size = 0;
    std::optional<QString> note;
};

struct FilePreviewGroup {
    QString id;
    QString title;
    // An invalid colour means the primary text colour.
    QColor tint;
    QList<FilePreviewRow> rows;
    // Shown under the title when the group has no rows at all, so that a heading is never left bare.
    QString emptyText;
};

struct FilePreviewSection {
    QString id;
    QString title;
    QString summary;
    std::optional<QString> error;
    QList<FilePreviewGroup> groups;
};
