#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The Backup Station's files as pairing and the receive-information readers reach them: full
// remote paths, each call blocking its (worker) thread. Failures are thrown.
class PairingFiles {
public:
    enum class EntryKind { missing, folder, other };

    virtual ~PairingFiles() = default;

    // The login's home folder.
    virtual QString homeDirectory() = 0;
    // Yes for a folder, no for another entry, nothing when nothing of that name is there or its
    // parent folder cannot be listed. Never throws. Read from entryKind unless overridden.
    virtual std::optional<bool> isDirectory(const QString &path);
    // Like isDirectory, but a parent folder that cannot be listed is an error (thrown), so that a
    // file that exists is never taken for a missing one.
    virtual EntryKind entryKind(const QString &path) = 0;
    // The file's content as UTF-8 text; content that is not UTF-8 is an error.
    virtual QString readText(const QString &path) = 0;
    // Like readText, for a file that is never larger than `largest` bytes when it is what it should
    // be: a larger one is an error. Read through readText unless overridden.
    virtual QString readSmallText(const QString &path, qint64 largest);
    // Replaces the file with the text as a whole: the old file stays until the new one is complete.
    virtual void writeText(const QString &path, const QString &contents) = 0;
    // Like writeText, but the file carries the permission bits from the moment it exists.
    virtual void writeTextWithMode(const QString &path, const QString &contents, unsigned mode) = 0;
    // One folder, whose parent must exist.
    virtual void createDirectory(const QString &path) = 0;
    // Like createDirectory, with the permission bits from the start.
    virtual void createDirectoryWithMode(const QString &path, unsigned mode) = 0;
    // Makes the file with the text unless an entry of that name is there (false then). Checking and
    // making are one step on the Backup Station: of two callers making one name, one gets true.
    virtual bool createExclusively(const QString &path, const QString &contents) = 0;
    // Removes the file.
    virtual void removeFile(const QString &path) = 0;
    // Gives each path its permission bits, in order.
    virtual void setModes(const QList<std::pair<QString, unsigned>> &modes) = 0;
    // The Backup Station's own link-free form of a full path that is there (REALPATH); throws when it
    // can't be told or nothing is there. Unless overridden, the path as it is: files that have no
    // links.
    virtual QString resolvedPath(const QString &path);
    // The size and free space, in bytes, of the disk that holds the path; nothing where it can't be told
    // (unless overridden, nowhere).
    struct DiskFigures {
        quint64 size = 0;
        quint64 free = 0;
    };
    virtual std::optional<DiskFigures> diskFigures(const QString &path);
    // Whether the folder holds any entry; throws when it can't be listed.
    virtual bool holdsEntries(const QString &folder);
    // A full path with links followed on the Backup Station: the folders that are there resolved, the
    // rest as written; the path itself where none can be.
    QString linkFree(const QString &path);
};
