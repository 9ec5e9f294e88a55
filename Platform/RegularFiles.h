#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

// Opening files that come from outside (templates, order files, photos and their metadata) or that
// others could have put in a store's place, and saving a store's own files. Only a regular file is opened,
// and opening never waits: a pipe under a document's name would hold the reader until someone writes to it,
// and a device would be read without end.
namespace RegularFiles {

// Whether a link in the file's own place is followed. Readers of documents a person chose follow it;
// a store's own file does not, so that nothing but the file in its folder is ever taken for it.
enum class Links { follow, refuse };

// The file opened for reading; nothing for anything but a regular file, with the reason in `error`
// when one is given.
std::unique_ptr<QFile> open(const QString &path, QString *error = nullptr, Links links = Links::follow);
// The whole content of such a file of at most maximumBytes. A larger one is refused with "File too
// large", and never more than one byte beyond the limit is read, even from a file that grows or that
// reports no size. Nothing when it cannot be opened or read.
std::optional<QByteArray> readAll(const QString &path, qint64 maximumBytes, QString *error = nullptr,
                                  Links links = Links::follow);

// Who may read a saved file: its owner alone, or whoever the umask lets (files other programs read).
enum class Access { owner, usual };

// Saves bytes under path by a new file beside it that is renamed into place, so that a reader sees the
// old content or the new, never a part. A link at the name is one a person made (a store kept in
// another folder): the save goes to the file it leads to, and only when that is a regular file. Any
// other kind of file at the name (a pipe, a device, a folder) is refused and left as it is: nothing
// is ever written into one, and no entry but a regular file is replaced. False with the reason in
// `error` when nothing was saved.
bool save(const QString &path, const QByteArray &bytes, QString *error = nullptr,
          Access access = Access::owner);

} // namespace RegularFiles
