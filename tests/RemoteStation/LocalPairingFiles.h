/*
 * Answers a pairing's file operations from the local disk, so the code under test runs against
 * real folders, modes and links without a connection. Operations that are recorded add a line to a
 * shared log before they touch the disk, so an attempt that then fails is still listed. Failures
 * are thrown as std::runtime_error, except text that isn't UTF-8, which is a PairError, and disk
 * figures, which come back empty. Tests steer the failures through two public members, one making
 * chosen folders unlistable and one refusing mode changes.
 */
#pragma once

#include "RemoteStation/PairError.h"
#include "RemoteStation/PairingFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>

#include <stdexcept>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// The Backup Station's files as a folder on this computer, for pairing and receive-information
// tests: the same answers the SFTP implementation gives, with a record of every call and folders
// that can be made unlistable.
class LocalPairingFiles : public PairingFiles {
public:
    explicit LocalPairingFiles(QString home) : home_(std::move(home)) {}

    QString homeDirectory() override {
        calls << QStringLiteral("home");
        return home_;
    }
    // Adds only the record; the answer comes from the base class.
    std::optional<bool> isDirectory(const QString &path) override {
        calls << QStringLiteral("isDirectory ") + path;
        return PairingFiles::isDirectory(path);
    }
    // Judges a path through its parent, as a listing would: with "/h/d" in `unlistable`, asking
    // about "/h/d/x" throws, while "/h/d" itself is still answered from "/h". Leaves no record in
    // `calls`.
    EntryKind entryKind(const QString &path) override {
        const QFileInfo info(path);
        if (unlistable.contains(info.absolutePath()) || !QFileInfo(info.absolutePath()).isDir())
            throw std::runtime_error("can't list " + info.absolutePath().toStdString());
        // exists() follows links, so a dangling link needs the second test to count as present.
        if (!info.exists() && !info.isSymLink())
            return EntryKind::missing;
        // A link to a folder is `other`, not `folder`.
        return info.isDir() && !info.isSymLink() ? EntryKind::folder : EntryKind::other;
    }
    QString readText(const QString &path) override {
        calls << QStringLiteral("read ") + path;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("can't read " + path.toStdString());
        // Stateless makes a character cut off at the end of the file an error instead of input to
        // be continued; ConvertInitialBom keeps a leading byte order mark in the text.
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                                QStringDecoder::Flag::ConvertInitialBom);
        // Decoding happens on conversion to QString, so this must come before hasError().
        const QString text = decoder(file.readAll());
        if (decoder.hasError())
            throw PairError(path + QStringLiteral(" isn’t UTF-8 text"));
        return text;
    }
    void writeText(const QString &path, const QString &contents) override {
        calls << QStringLiteral("write ") + path;
        QSaveFile file(path);
        // The old contents stay in place until commit() succeeds.
        if (!file.open(QIODevice::WriteOnly) || file.write(contents.toUtf8()) < 0 || !file.commit())
            throw std::runtime_error("can't write " + path.toStdString());
    }
    // A new file with the bits from the start, put in place of the old one.
    void writeTextWithMode(const QString &path, const QString &contents, unsigned mode) override {
        // The mode is recorded in octal: 0600 gives "write 600 " and the path.
        calls << QStringLiteral("write %1 ").arg(mode, 0, 8) + path;
        const QString temporary = path + QStringLiteral(".temp");
        // A leftover temporary would make the O_EXCL open below fail.
        QFile::remove(temporary);
        const int fd = ::open(QFile::encodeName(temporary).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
        if (fd < 0)
            throw std::runtime_error("can't write " + path.toStdString());
        const QByteArray bytes = contents.toUtf8();
        const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        ::close(fd);
        // Renaming only after a complete write means a short one never replaces the old file.
        if (!written ||
            ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
            throw std::runtime_error("can't write " + path.toStdString());
    }
    void createDirectoryWithMode(const QString &path, unsigned mode) override {
        calls << QStringLiteral("mkdir %1 ").arg(mode, 0, 8) + path;
        if (::mkdir(QFile::encodeName(path).constData(), mode_t(mode)) != 0)
            throw std::runtime_error("can't make " + path.toStdString());
    }
    void createDirectory(const QString &path) override {
        calls << QStringLiteral("mkdir ") + path;
        if (!QDir().mkdir(path))
            throw std::runtime_error("can't make " + path.toStdString());
    }
    // False means only that the name was already taken, and that file is left untouched; other
    // failures throw.
    bool createExclusively(const QString &path, const QString &contents) override {
        calls << QStringLiteral("create ") + path;
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                return false;
            throw std::runtime_error("can't make " + path.toStdString());
        }
        const QByteArray bytes = contents.toUtf8();
        const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        ::close(fd);
        if (!written)
            throw std::runtime_error("can't write " + path.toStdString());
        return true;
    }
    void removeFile(const QString &path) override {
        calls << QStringLiteral("remove ") + path;
        if (!QFile::remove(path))
            throw std::runtime_error("can't remove " + path.toStdString());
    }

    void setModes(const QList<std::pair<QString, unsigned>> &modes) override {
        // Refused before the loop, so no mode is changed or recorded.
        if (refuseModes)
            throw std::runtime_error("Socket error: Connection reset by peer");
        // Applied in order: when one fails, those before it stay changed.
        for (const auto &[path, mode] : modes) {
            calls << QStringLiteral("mode %1 ").arg(mode, 0, 8) + path;
            if (::chmod(QFile::encodeName(path).constData(), mode) != 0)
                throw std::runtime_error("can't set the mode of " + path.toStdString());
        }
    }

    // Links followed as the SFTP server's REALPATH follows them (not recorded in `calls`).
    QString resolvedPath(const QString &path) override {
        // With a null buffer realpath allocates the result, which must be freed here once copied.
        char *resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
        if (!resolved)
            throw std::runtime_error("can't resolve " + path.toStdString());
        const QString out = QFile::decodeName(resolved);
        std::free(resolved);
        return out;
    }
    std::optional<DiskFigures> diskFigures(const QString &path) override {
        struct statvfs figures {};
        if (::statvfs(QFile::encodeName(path).constData(), &figures) != 0)
            return std::nullopt;
        // Both counts are in units of f_frsize, widened first so the product can't overflow 32
        // bits: 4096 × 1000 blocks is 4096000 bytes. f_bavail leaves out blocks reserved for root.
        return DiskFigures{quint64(figures.f_frsize) * figures.f_blocks,
                           quint64(figures.f_frsize) * figures.f_bavail};
    }
    bool holdsEntries(const QString &folder) override {
        if (unlistable.contains(folder) || !QFileInfo(folder).isDir())
            throw std::runtime_error("can't list " + folder.toStdString());
        // Hidden and System make a folder holding only dot files or dangling links count as
        // filled.
        return !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    QStringList calls;
    // Absolute folder paths, compared as exact strings.
    QSet<QString> unlistable;
    // setModes fails as a connection the server dropped would.
    bool refuseModes = false;

private:
    QString home_;
};
