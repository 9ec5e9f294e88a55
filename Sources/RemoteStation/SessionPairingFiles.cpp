/*
 * Answers questions about files over a TransferSession: the start directory comes straight from
 * it, while kinds and texts go through PairingFileReads, which receives the session call to use as
 * a lambda. Operations that would change something end in a PairError before the session is
 * touched.
 */
#include "RemoteStation/SessionPairingFiles.h"

#include "RemoteStation/PairError.h"
#include "RemoteStation/PairingFileReads.h"
#include "TrevantaKit/TransferSession.h"

namespace {
// receive.json is a few hundred bytes; anything far larger is not ours to read.
constexpr qint64 kLargestText = 1 << 20;
} // namespace

// Only a reference is kept, so the session has to outlive this object.
SessionPairingFiles::SessionPairingFiles(TrevantaKit::TransferSession &session) : session_(session) {}

QString SessionPairingFiles::homeDirectory() {
    return session_.startDirectory();
}

PairingFiles::EntryKind SessionPairingFiles::entryKind(const QString &path) {
    return PairingFileReads::entryKind(path, [this](const QString &parent) { return session_.list(parent); });
}

QString SessionPairingFiles::readText(const QString &path) {
    // The text passes through a local file: the lambda downloads path to whatever local name it is
    // handed. The limit passed along is 1 << 20 = 1048576 bytes.
    return PairingFileReads::readText(
        path, QStringLiteral("kestrune-look-"),
        [this, &path](const QString &local) { session_.download(path, local); }, kLargestText);
}

void SessionPairingFiles::writeText(const QString &path, const QString &) {
    throw PairError(QStringLiteral("only looking: not writing ") + path);
}

void SessionPairingFiles::writeTextWithMode(const QString &path, const QString &contents, unsigned) {
    writeText(path, contents);
}

void SessionPairingFiles::createDirectory(const QString &path) {
    throw PairError(QStringLiteral("only looking: not making ") + path);
}

void SessionPairingFiles::createDirectoryWithMode(const QString &path, unsigned) {
    createDirectory(path);
}

// Throws instead of returning false, which a caller could take for an answer about path.
bool SessionPairingFiles::createExclusively(const QString &path, const QString &) {
    throw PairError(QStringLiteral("only looking: not making ") + path);
}

void SessionPairingFiles::removeFile(const QString &path) {
    throw PairError(QStringLiteral("only looking: not removing ") + path);
}

void SessionPairingFiles::setModes(const QList<std::pair<QString, unsigned>> &) {
    throw PairError(QStringLiteral("only looking: no modes are set"));
}
