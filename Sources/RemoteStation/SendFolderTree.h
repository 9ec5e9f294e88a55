#pragma once

#include "Copy/ConfirmedFile.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A send folder on this computer, worked on beneath its root without ever following a symbolic
// link below it. The root itself is resolved once, when the tree is opened; every later step goes
// through a handle on it, so a folder swapped for a link meanwhile leads nowhere outside.
class SendFolderTree {
public:
    // What a file was when it was looked at: enough to tell that it is still the same, unchanged file,
    // its change time included (an edit in place that puts the date back still moves it).
    struct Stamp : ConfirmedFile {
        QDateTime modified() const;
    };

    struct Item {
        // Relative to the root, components joined by "/".
        QString rel;
        QString path;
        // False when the entry's properties could not be read, or its name is not valid text.
        bool readable = true;
        bool isRegularFile = false;
        bool isSymbolicLink = false;
        QString name;
        Stamp stamp;
    };

    // Opens the folder at the path (a link there is followed); check isOpen().
    explicit SendFolderTree(const QString &path);
    ~SendFolderTree();
    SendFolderTree(const SendFolderTree &) = delete;
    SendFolderTree &operator=(const SendFolderTree &) = delete;

    bool isOpen() const { return rootFD_ >= 0; }
    // The folder opened, for what must act on that very folder (its lock); -1 when not open.
    int rootFd() const { return rootFD_; }
    // The system's reason when the folder could not be opened.
    const QString &openError() const { return openError_; }
    const QString &path() const { return path_; }

    // Visits every entry below the root (hidden ones included), folders before their contents.
    // Folders that are links are not entered. A folder that cannot be read goes to `unreadable`
    // with the system's reason, and the walk goes on. The visitor returns false to stop the walk;
    // walk() then returns false.
    bool walk(const std::function<bool(const Item &)> &visit,
              const std::function<void(const QString &path, const QString &error)> &unreadable) const;

    // The file's stamp read afresh; nothing when it is gone, is no regular file or lies behind a link.
    std::optional<Stamp> stamp(const QString &rel) const;
    // stamp() of each file at once, by its path: those gone, no regular file or behind a link have none.
    // A folder is opened once for the files in it that follow one another in the list.
    QHash<QString, Stamp> stamps(const QStringList &rels) const;
    // Deletes the file only while it is still the same file with the same size, date and change time
    // (its bytes then are those read under that stamp). False with the reason otherwise (`changed` set
    // when the file is not the one expected).
    bool removeFile(const QString &rel, const Stamp &expected, QString *error, bool *changed) const;
    // The SHA-256 of the file's bytes in lowercase hex, read only while it is the same file with the
    // same stamp as expected from before the first byte to after the last, beneath the root without a
    // link; nothing otherwise.
    std::optional<QByteArray> contentHash(const QString &rel, const Stamp &expected) const;
    // The names in a folder below the root; nothing when it cannot be read.
    std::optional<QStringList> names(const QString &folderRel) const;
    // Removes a folder that holds nothing but ".DS_Store" files: those are deleted, then the folder
    // itself with rmdir; never recursively. The root itself is never removed.
    bool removeEmptyFolder(const QString &folderRel, QString *error) const;

    // Components joined by "/", none of them empty, "." or "..".
    static bool isPlainRelativePath(const QString &rel);
    // The folder that holds the relative path; empty for one directly below the root.
    static QString parentOf(const QString &rel);

private:
    // A handle on the folder at the relative path, reached without following links; -1 when not.
    int openFolder(const QString &rel, int *error) const;
    bool walkFolder(int fd, const QString &prefix, int depth, const std::function<bool(const Item &)> &visit,
                    const std::function<void(const QString &, const QString &)> &unreadable) const;

    QString path_;
    QString openError_;
    int rootFD_ = -1;
};
