#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>

// A station folder whose record of who placed what exists and holds no line, as one receive into the
// empty folder leaves it: a file put there afterwards is one no station placed.
inline bool beginEmptyWritersRecord(const QString &stationFolder) {
    const QString receiving = stationFolder + QStringLiteral("/.kestrune-receiving");
    if (!QDir().mkpath(receiving))
        return false;
    const QByteArray body = "kestrune writers record 2\n";
    const QByteArray sum = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    QFile file(receiving + QStringLiteral("/writers"));
    return file.open(QIODevice::WriteOnly) && file.write(body + "end 0 " + sum + "\n") > 0;
}
