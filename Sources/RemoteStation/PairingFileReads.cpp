/*
 * Answers what stands at a remote path and what text a remote file holds, using just two
 * operations that the caller passes in: listing a folder and downloading a file. Paths are cut as
 * plain text without asking the other side. File content passes through a private local copy,
 * which is deleted before the bytes are decoded.
 */
#include "RemoteStation/PairingFileReads.h"

#include "Platform/PrivateTempFiles.h"
#include "RemoteStation/PairError.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

using TrevantaKit::RemoteFile;

QString PairingFileReads::parentPath(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// Without a slash lastIndexOf gives -1, so the whole text is returned; "/a/" gives an empty name,
// so paths should come without a closing slash.
QString PairingFileReads::lastComponent(const QString &path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

PairingFiles::EntryKind
PairingFileReads::entryKind(const QString &path,
                            const std::function<QList<RemoteFile>(const QString &)> &list) {
    const QString name = lastComponent(path);
    // What `list` throws passes through to the caller, so missing means that the parent was listed
    // and the name wasn't in it.
    for (const RemoteFile &entry : list(parentPath(path))) {
        if (entry.name == name)
            return entry.kind == RemoteFile::Kind::directory ? PairingFiles::EntryKind::folder
                                                             : PairingFiles::EntryKind::other;
    }
    return PairingFiles::EntryKind::missing;
}

QString PairingFileReads::readText(const QString &path, const QString &prefix,
                                   const std::function<void(const QString &localFile)> &download,
                                   std::optional<qint64> largest) {
    const QString folder = PrivateTempFiles::folder();
    if (folder.isEmpty())
        throw PairError(QStringLiteral("no private temporary folder for ") + path);
    const QString local = folder + QLatin1Char('/') + PrivateTempFiles::uniqueName(prefix, QString());
    QByteArray bytes;
    try {
        download(local);
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly))
            throw PairError(QStringLiteral("couldn't read the copy of ") + path + QStringLiteral(": ") +
                            file.errorString());
        // The limit is checked on the finished copy: it bounds what is loaded into memory, not
        // what is transferred.
        if (largest && file.size() > *largest)
            throw PairError(QStringLiteral("couldn't read the copy of ") + path);
        bytes = file.readAll();
    } catch (...) {
        // `file` is closed by now, as it lives inside the try block. A download that stops halfway
        // may have left its bytes under the ".part" name, so both names are cleared before the
        // error goes on.
        QFile::remove(local);
        QFile::remove(local + QStringLiteral(".part"));
        throw;
    }
    QFile::remove(local);
    // The text is the file's whole text, a leading byte-order mark included: what is written back
    // (authorized_keys) keeps it, and receive.json reads the same here as on the Backup Station.
    auto decoder = QStringDecoder(QStringDecoder::Utf8,
                                  QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    // Asked only after the conversion above, which puts replacement characters where bytes are
    // invalid; text changed like that must not reach a caller that writes it back.
    if (decoder.hasError())
        throw PairError(path + QStringLiteral(" isn’t UTF-8 text"));
    return text;
}
