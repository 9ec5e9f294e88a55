/*
 * Carries out each file operation of pairing as a blocking call on one shared SFTP session, with
 * waitForAsync() holding the caller until the answer, an error or the time limit. Reads fetch the
 * remote file into a local temporary copy through PairingFileReads, and writes go the other way
 * through upload(). Failures reach the caller as exceptions, except in diskFigures(), which turns
 * them into an empty result. Setting modes does not use the session but the function given to the
 * constructor.
 */
#include "RemoteStation/SFTPPairingFiles.h"

#include "Platform/PrivateTempFiles.h"
#include "RemoteStation/PairError.h"
#include "RemoteStation/PairingFileReads.h"
#include "SSH/WaitForAsync.h"
#include "TrevantaKit/Backends/SFTPSession.h"

#include <algorithm>

using TrevantaKit::RemoteFile;

namespace {

QString temporaryName() {
    return PrivateTempFiles::uniqueName(QStringLiteral("kestrune-pair-"), QString());
}

} // namespace

SFTPPairingFiles::SFTPPairingFiles(std::shared_ptr<TrevantaKit::SFTPSession> session, ModeSetter setModes,
                                   double waitSeconds)
    : session_(std::move(session)), setModes_(std::move(setModes)), waitSeconds_(waitSeconds) {}

QString SFTPPairingFiles::homeDirectory() {
    // The request holds its own share of the session and no pointer to this object, so it does not
    // depend on this object's lifetime. The other requests copy what they need in the same way.
    auto session = session_;
    return waitForAsync<QString>(waitSeconds_, [session] { return session->startDirectory(); });
}

PairingFiles::EntryKind SFTPPairingFiles::entryKind(const QString &path) {
    auto session = session_;
    const double waitSeconds = waitSeconds_;
    // The kind is worked out from a folder listing that the helper asks for, not from a question
    // about the path itself, so a folder with many entries makes for a longer answer.
    return PairingFileReads::entryKind(path, [session, waitSeconds](const QString &parent) {
        return waitForAsync<QList<RemoteFile>>(waitSeconds,
                                               [session, parent] { return session->list(parent); });
    });
}

QString SFTPPairingFiles::readText(const QString &path) {
    auto session = session_;
    const double waitSeconds = waitSeconds_;
    return PairingFileReads::readText(
        path, QStringLiteral("kestrune-pair-"), [session, waitSeconds, path](const QString &local) {
            waitForAsync<void>(waitSeconds, [session, path, local] { session->download(path, local); });
        });
}

QString SFTPPairingFiles::readSmallText(const QString &path, qint64 largest) {
    auto session = session_;
    const double waitSeconds = waitSeconds_;
    return PairingFileReads::readText(
        path, QStringLiteral("kestrune-pair-"),
        [session, waitSeconds, path](const QString &local) {
            waitForAsync<void>(waitSeconds, [session, path, local] { session->download(path, local); });
        },
        largest);
}

void SFTPPairingFiles::writeText(const QString &path, const QString &contents) {
    // No mode is asked for here, while writeTextWithMode() with 0600 sends 0600 along with the
    // upload.
    upload(path, contents, std::nullopt);
}

void SFTPPairingFiles::writeTextWithMode(const QString &path, const QString &contents, unsigned mode) {
    upload(path, contents, mode);
}

void SFTPPairingFiles::upload(const QString &path, const QString &contents, std::optional<unsigned> mode) {
    // The session uploads from a file, so the text is first written out locally as UTF-8. If that
    // fails, nothing has been sent, and the error names the remote path the caller knows.
    const auto local = PrivateTempFiles::create(temporaryName(), contents.toUtf8());
    if (!local.ok())
        throw PairError(QStringLiteral("couldn't write a temporary copy of ") + path + QStringLiteral(": ") +
                        local.errorText);
    auto session = session_;
    const QString localPath = local.path;
    try {
        // The kit uploads to a temporary name beside the target and renames it into place, so a
        // file that is read meanwhile is either the old one or the new one.
        waitForAsync<void>(waitSeconds_, [session, localPath, path, mode] {
            // Tests whether a mode was given, not its value: a mode of 0 would still be passed on.
            if (mode)
                session->uploadWithPermissions(localPath, path, *mode);
            else
                session->upload(localPath, path);
        });
    } catch (...) {
        // The local copy holds the same text as the remote file, so it is removed on failure as
        // well as on success, and the caller still gets the original exception.
        PrivateTempFiles::remove(localPath);
        throw;
    }
    PrivateTempFiles::remove(localPath);
}

void SFTPPairingFiles::createDirectory(const QString &path) {
    auto session = session_;
    waitForAsync<void>(waitSeconds_, [session, path] { session->createDirectory(path); });
}

void SFTPPairingFiles::createDirectoryWithMode(const QString &path, unsigned mode) {
    auto session = session_;
    // The mode travels with the request to create the folder, so this works without a ModeSetter.
    waitForAsync<void>(waitSeconds_,
                       [session, path, mode] { session->createDirectoryWithPermissions(path, mode); });
}

bool SFTPPairingFiles::createExclusively(const QString &path, const QString &contents) {
    auto session = session_;
    // Sent straight from memory, with no local copy and without upload(), whose rename into place
    // could not tell whether the file was already there. Mode 0600 lets only the owner read and
    // write it.
    const QByteArray bytes = contents.toUtf8();
    return waitForAsync<bool>(
        waitSeconds_, [session, path, bytes] { return session->createExclusively(path, bytes, 0600); });
}

void SFTPPairingFiles::removeFile(const QString &path) {
    auto session = session_;
    waitForAsync<void>(waitSeconds_, [session, path] { session->deleteExactly(path, false); });
}

void SFTPPairingFiles::setModes(const QList<std::pair<QString, unsigned>> &modes) {
    // The constructor accepts an empty function, and calling one would throw
    // std::bad_function_call; this gives a reason a person can read instead. The wait limit is not
    // applied to the call below.
    if (!setModes_)
        throw PairError(QStringLiteral("no way to set file modes on the Backup Station"));
    setModes_(modes);
}

QString SFTPPairingFiles::resolvedPath(const QString &path) {
    auto session = session_;
    return waitForAsync<QString>(waitSeconds_, [session, path] { return session->resolvedPath(path); });
}

bool SFTPPairingFiles::holdsEntries(const QString &folder) {
    auto session = session_;
    const QList<RemoteFile> entries =
        waitForAsync<QList<RemoteFile>>(waitSeconds_, [session, folder] { return session->list(folder); });
    // A listing may name the folder itself and its parent, which do not count: "." and ".." alone
    // give false, as does an empty listing, while a further ".hidden" gives true.
    return std::any_of(entries.cbegin(), entries.cend(), [](const RemoteFile &entry) {
        return entry.name != QLatin1String(".") && entry.name != QLatin1String("..");
    });
}

std::optional<PairingFiles::DiskFigures> SFTPPairingFiles::diskFigures(const QString &path) {
    auto session = session_;
    try {
        const TrevantaKit::SFTPDiskFigures figures = waitForAsync<TrevantaKit::SFTPDiskFigures>(
            waitSeconds_, [session, path] { return session->diskFigures(path); });
        return DiskFigures{figures.size, figures.free};
    } catch (...) {
        // A server without the extension tells no figures.
        return std::nullopt;
    }
}
