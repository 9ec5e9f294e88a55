#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

// One file as the Backup Station lists it.
struct RemoteFileInfo {
    qint64 size = 0;
    QDateTime modified;

    friend bool operator==(const RemoteFileInfo &, const RemoteFileInfo &) = default;
};

// What the Backup Station holds below one folder: relative path to entry.
using StationListing = QHash<QString, RemoteFileInfo>;
