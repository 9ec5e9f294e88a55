#pragma once

#include <QDateTime>
#include <QString>

// One regular file found in a send folder.
struct LocalSendFile {
    // Relative to the send folder, components joined by "/".
    QString rel;
    qint64 size = 0;
    QDateTime modified;

    friend bool operator==(const LocalSendFile &, const LocalSendFile &) = default;
};
