#pragma once

#include <QByteArray>
#include <QString>

// Short-lived private files (lists handed to other programs and the like). The folder is
// $XDG_RUNTIME_DIR when it is a private directory of ours, else a 0700 folder made once per process
// under the temporary folder.
namespace PrivateTempFiles {

struct CreateResult {
    QString path;
    QString errorText;
    bool ok() const { return !path.isEmpty(); }
};

// A directory (not a link to one) of this user's that nobody else may enter.
bool isPrivateFolder(const QByteArray &path);
// Empty when no private folder could be found or made.
QString folder();
// prefix + upper-case UUID + suffix, e.g. "kestrune-6F9619FF-8B86-D011-B42D-00C04FC964FF.list".
QString uniqueName(const QString &prefix, const QString &suffix);
// Creates <folder>/<name> exclusively (never following a link), mode 0600, with the contents.
CreateResult create(const QString &name, const QByteArray &contents);
// Writes all of `contents` to `fd`, again after an interruption; on failure false with the error number
// (ENOSPC for a write that took nothing).
bool writeAll(int fd, const QByteArray &contents, int *error);
bool remove(const QString &path);

} // namespace PrivateTempFiles
