#include "RemoteStation/SFTPPairingFiles.h"

#include "Platform/PrivateTempFiles.h"
#include "RemoteStation/PairError.h"
#include "SSH/WaitForAsync.h"
#include "TrevantaKit/Backends/SFTPSession.h"

#include <QFile>
#include <QStringDecoder>

using TrevantaKit::RemoteFile;

namespace {

QString temporaryName() {
    return PrivateTempFiles::uniqueName(QStringLiteral("kestrune-pair-"), QString());
}

} // namespace

SFTPPairingFiles::SFTPPairingFiles(std::shared_ptr<TrevantaKit::SFTPSession> session, ModeSetter setModes,
                                   double waitSeconds)
    : session_(std::move(session)), setModes_(std::move(setModes)), waitSeconds_(waitSeconds) {}

QString SFTPPairingFiles::parentPath(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString SFTPPairingFiles::lastComponent(const QString &path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString SFTPPairingFiles::homeDirectory() {
    auto session = session_;
    return waitForAsync<QString>(waitSeconds_, [session] { return session->startDirectory(); });
}

std::optional<bool> SFTPPairingFiles::isDirectory(const QString &path) {
    try {
        const EntryKind kind = entryKind(path);
        if (kind == EntryKind::missing)
            return std::nullopt;
        return kind == EntryKind::folder;
    } catch (...) {
        return std::nullopt;
    }
}

PairingFiles::EntryKind SFTPPairingFiles::entryKind(const QString &path) {
    auto session = session_;
    const QString parent = parentPath(path);
    const QString name = lastComponent(path);
    const QList<RemoteFile> entries =
        waitForAsync<QList<RemoteFile>>(waitSeconds_, [session, parent] { return session->list(parent); });
    for (const RemoteFile &entry : entries) {
        if (entry.name == name)
            return entry.kind == RemoteFile::Kind::directory ? EntryKind::folder : EntryKind::other;
    }
    return EntryKind::missing;
}

QString SFTPPairingFiles::readText(const QString &path) {
    const QString local = PrivateTempFiles::folder() + QLatin1Char('/') + temporaryName();
    auto session = session_;
    QByteArray bytes;
    try {
        if (PrivateTempFiles::folder().isEmpty())
            throw PairError(QStringLiteral("no private temporary folder for ") + path);
        waitForAsync<void>(waitSeconds_, [session, path, local] { session->download(path, local); });
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly))
            throw PairError(QStringLiteral("couldn't read the copy of ") + path + QStringLiteral(": ") +
                            file.errorString());
        bytes = file.readAll();
    } catch (...) {
        QFile::remove(local);
        QFile::remove(local + QStringLiteral(".part"));
        throw;
    }
    QFile::remove(local);
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        throw PairError(path + QStringLiteral(" isn’t UTF-8 text"));
    return text;
}

void SFTPPairingFiles::writeText(const QString &path, const QString &contents) {
    const auto local = PrivateTempFiles::create(temporaryName(), contents.toUtf8());
    if (!local.ok())
        throw PairError(QStringLiteral("couldn't write a temporary copy of ") + path + QStringLiteral(": ") +
                        local.errorText);
    auto session = session_;
    const QString localPath = local.path;
    try {
        // The kit uploads to a temporary name beside the target and renames it into place, so a
        // file that is read meanwhile is either the old one or the new one.
        waitForAsync<void>(waitSeconds_, [session, localPath, path] { session->upload(localPath, path); });
    } catch (...) {
        PrivateTempFiles::remove(localPath);
        throw;
    }
    PrivateTempFiles::remove(localPath);
}

void SFTPPairingFiles::createDirectory(const QString &path) {
    auto session = session_;
    waitForAsync<void>(waitSeconds_, [session, path] { session->createDirectory(path); });
}

void SFTPPairingFiles::setModes(const QList<std::pair<QString, unsigned>> &modes) {
    if (!setModes_)
        throw PairError(QStringLiteral("no way to set file modes on the Backup Station"));
    setModes_(modes);
}
