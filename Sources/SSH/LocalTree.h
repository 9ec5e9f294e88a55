#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

// The local folder that receives a station's files, looked at without ever following a symbolic
// link below it: a link where a folder or file should be counts as no file. The folder itself is
// resolved once, when the tree is opened.
class LocalTree {
public:
    struct FileInfo {
        qint64 size = 0;
        QDateTime modified;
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
    // root + "/" + rel, for messages.
    QString pathOf(const QString &rel) const;

    // Components joined by "/", none of them empty, "." or "..", and no NUL.
    static bool isPlainRelativePath(const QString &rel);

private:
    QString root_;
    int rootFD_ = -1;
};
