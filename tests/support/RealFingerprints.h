#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

#include <optional>

// SHA256 fingerprints of real ed25519 keys made by ssh-keygen, as it prints them: one that holds a "/"
// (where a line of text may break) and one that holds none (one long word to any text layout).
struct RealFingerprints {
    QString withSlash;
    QString withoutSlash;

    // Made in `folder`; nothing when ssh-keygen cannot run. Half of all keys have a "/" in their
    // fingerprint, so a few keys give both kinds.
    static std::optional<RealFingerprints> make(const QString &folder) {
        RealFingerprints made;
        for (int i = 0; i < 64 && (made.withSlash.isEmpty() || made.withoutSlash.isEmpty()); ++i) {
            const QString key = QDir(folder).filePath(QStringLiteral("key%1").arg(i));
            QProcess keygen;
            keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                         {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                          QStringLiteral("-N"), QString(), QStringLiteral("-C"), QString(),
                          QStringLiteral("-f"), key});
            if (!keygen.waitForFinished(20000) || keygen.exitCode() != 0)
                return std::nullopt;
            QProcess print;
            print.start(QStringLiteral("/usr/bin/ssh-keygen"),
                        {QStringLiteral("-l"), QStringLiteral("-f"), key + QStringLiteral(".pub")});
            if (!print.waitForFinished(20000) || print.exitCode() != 0)
                return std::nullopt;
            // "256 SHA256:… (ED25519)"
            const QString fingerprint =
                QString::fromUtf8(print.readAllStandardOutput()).section(QLatin1Char(' '), 1, 1);
            if (!fingerprint.startsWith(QLatin1String("SHA256:")))
                return std::nullopt;
            (fingerprint.contains(QLatin1Char('/')) ? made.withSlash : made.withoutSlash) = fingerprint;
        }
        if (made.withSlash.isEmpty() || made.withoutSlash.isEmpty())
            return std::nullopt;
        return made;
    }
};
