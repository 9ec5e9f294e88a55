#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

// The public key line ("ssh-ed25519 AAAA…") of a fresh ed25519 key that ssh-keygen makes as `name`
// in `folder`: a real key nobody else holds.
inline QByteArray newKeyLine(const QString &folder, const QString &name) {
    const QString path = folder + QLatin1Char('/') + name;
    QProcess keygen;
    keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                 {"-q", "-t", "ed25519", "-N", "", "-C", "", "-f", path});
    EXPECT_TRUE(keygen.waitForFinished(20000));
    QFile file(path + QStringLiteral(".pub"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().trimmed();
}
