#include "RemoteStation/SessionPairingFiles.h"

#include "Platform/PrivateTempFiles.h"
#include "RemoteStation/PairError.h"
#include "RemoteStation/SFTPPairingFiles.h"
#include "TrevantaKit/TransferSession.h"

#include <QFile>
#include <QStringDecoder>

using TrevantaKit::RemoteFile;

namespace {
// receive.json is a few hundred bytes; anything far larger is not ours to read.
constexpr qint64 kLargestText = 1 << 20;
} // namespace

SessionPairingFiles::SessionPairingFiles(TrevantaKit::TransferSession &session) : session_(session) {}

QString SessionPairingFiles::homeDirectory() {
    return session_.startDirectory();
}

std::optional<bool> SessionPairingFiles::isDirectory(const QString &path) {
    try {
        const EntryKind kind = entryKind(path);
        if (kind == EntryKind::missing)
            return std::nullopt;
        return kind == EntryKind::folder;
    } catch (...) {
        return std::nullopt;
    }
}

PairingFiles::EntryKind SessionPairingFiles::entryKind(const QString &path) {
    const QString name = SFTPPairingFiles::lastComponent(path);
    for (const RemoteFile &entry : session_.list(SFTPPairingFiles::parentPath(path))) {
        if (entry.name == name)
            return entry.kind == RemoteFile::Kind::directory ? EntryKind::folder : EntryKind::other;
    }
    return EntryKind::missing;
}

QString SessionPairingFiles::readText(const QString &path) {
    if (PrivateTempFiles::folder().isEmpty())
        throw PairError(QStringLiteral("no private temporary folder for ") + path);
    const QString local = PrivateTempFiles::folder() + QLatin1Char('/') +
                          PrivateTempFiles::uniqueName(QStringLiteral("kestrune-look-"), QString());
    QByteArray bytes;
    try {
        session_.download(path, local);
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestText)
            throw PairError(QStringLiteral("couldn't read the copy of ") + path);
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

void SessionPairingFiles::writeText(const QString &path, const QString &) {
    throw PairError(QStringLiteral("only looking: not writing ") + path);
}

void SessionPairingFiles::createDirectory(const QString &path) {
    throw PairError(QStringLiteral("only looking: not making ") + path);
}

void SessionPairingFiles::setModes(const QList<std::pair<QString, unsigned>> &) {
    throw PairError(QStringLiteral("only looking: no modes are set"));
}
