#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QtGlobal>

// One regular file of a station folder.
struct StationEntry {
    // Below the station folder, components joined by "/", no leading or trailing "/".
    QString rel;
    qint64 size = 0;
    // The distant future when the listing gives no date: such a file is always too new.
    QDateTime modified;

    friend bool operator==(const StationEntry &, const StationEntry &) = default;

    static QDateTime distantFuture() { return QDateTime(QDate(4001, 1, 1), QTime(0, 0), QTimeZone::utc()); }
};
