#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <string>
#include <vector>

// The local folder that receives a station's files, looked at without ever following a symbolic
// link below it: a link where a folder or file should be counts as no file. The folder itself is
// resolved once, when the tree is opened.
class LocalTree {
public:
    struct FileInfo {
        qint64 size = 0;
        QDateTime modified;
        // Which file it is and when it was last changed in any way, to tell whether a copy is the
        // one seen before.
        quint64 device = 0;
        quint64 inode = 0;
        qint64 changedNanoseconds = 0;
        qint64 modifiedNanoseconds = 0;

        bool sameFileUnchanged(const FileInfo &other) const {
            return device == other.device && inode == other.inode && size == other.size &&
                   changedNanoseconds == other.changedNanoseconds &&
                   modifiedNanoseconds == other.modifiedNanoseconds;
        }
    };

    explicit LocalTree(const QString &root);
    ~LocalTree();
    LocalTree(const LocalTree &) = delete;
    LocalTree &operator=(const LocalTree &) = delete;

    bool isOpen() const { return rootFD_ >= 0; }
    const QString &root() const { return root_; }
    // The size and modification date of the regular file at the relative path; nothing when it is
    // missing, is not a regular file, lies behind a link or the path is not a plain relative path.
    std::optional<FileInfo> regularFile(const QString &rel) const;
    // Why what answers to the relative path's name is not the file of that name: the folder's listing
    // holds it under another name (a disk that ignores letter case takes the two for one), or the folder
    // cannot be listed. Nothing when nothing answers or the entry has exactly this name. Each folder is
    // listed once in the tree's life.
    std::optional<QString> nameClash(const QString &rel) const;
    // Removes the regular file at the relative path when it is still the file described (same
    // device and inode), never following a link; the reason when it was not removed.
    std::optional<QString> removeFile(const QString &rel, const FileInfo &expected) const;
    // root + "/" + rel, for messages.
    QString pathOf(const QString &rel) const;

    // Components joined by "/", none of them empty, "." or "..", and no NUL.
    static bool isPlainRelativePath(const QString &rel);

private:
    // The folder holding the relative path's last component, opened without following a link; -1
    // when that cannot be done.
    int openParent(const QString &rel) const;

    QString root_;
    int rootFD_ = -1;
    // The names of the folders listed so far, sorted, by their paths below the root; nothing for a
    // folder that could not be listed.
    mutable std::map<QString, std::optional<std::vector<std::string>>> listings_;
};
