#pragma once

#include "Copy/ConfirmedFile.h"
#include "Copy/LetterCase.h"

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
class ReplacedKeeper;

class LocalTree {
public:
    struct FileInfo {
        qint64 size = 0;
        QDateTime modified;
        // Which file it is and when it was last changed in any way, to tell whether a copy is the
        // one seen before.
        ConfirmedFile file;

        bool sameFileUnchanged(const FileInfo &other) const { return file == other.file; }
    };

    // `disk`: whether the disk takes names that differ only in letter case for one (asked once per
    // destination). Only then are names held to the folders' listings.
    LocalTree(const QString &root, const LetterCase::Disk &disk);
    ~LocalTree();
    LocalTree(const LocalTree &) = delete;
    LocalTree &operator=(const LocalTree &) = delete;

    bool isOpen() const { return rootFD_ >= 0; }
    const QString &root() const { return root_; }
    // The size and modification date of the regular file at the relative path; nothing when it is
    // missing, is not a regular file, lies behind a link or the path is not a plain relative path.
    std::optional<FileInfo> regularFile(const QString &rel) const;
    // On a disk that folds letter case: why what answers to the relative path is not the file of that
    // path: a folder on the way or the file itself is listed under another name (the disk takes the two
    // for one), or a folder cannot be listed. Nothing when nothing answers, every name on the way is
    // listed exactly so, or the disk does not fold. Each folder is listed once in the tree's life.
    std::optional<QString> nameClash(const QString &rel) const;
    // On a disk that folds letter case: why the relative path would land where another path that this
    // tree is to receive in the same transfer lands (a folder on the way or the file, spelt otherwise);
    // nothing when it would not, and the path is then counted as one to receive.
    std::optional<QString> plannedClash(const QString &rel);
    // Removes the regular file at the relative path when it is still the file described, unchanged,
    // never following a link; the reason when it was not removed.
    std::optional<QString> removeFile(const QString &rel, const FileInfo &expected) const;
    // Moves the regular file at the relative path into the keeper's folder when it is still the file
    // described, never following a link; the kept file's full path (left empty when nothing is there
    // to move), or the reason it stayed.
    std::optional<QString> setAside(const QString &rel, const FileInfo &expected,
                                    const ReplacedKeeper &keeper, QString *keptPath) const;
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
    LetterCase::Disk disk_;
    // The paths to receive, and each folder on their way, by their folded paths.
    std::map<std::string, std::string> planned_;
    // The names of the folders listed so far, sorted, by their paths below the root; nothing for a
    // folder that could not be listed.
    mutable std::map<std::string, std::optional<std::vector<std::string>>> listings_;
};
