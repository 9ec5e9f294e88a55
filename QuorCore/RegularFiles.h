#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

// Opening files that come from outside (templates, order files, photos and their metadata). Only a
// regular file is opened, links followed, and opening never waits: a pipe under a document's name
// would hold the reader until someone writes to it, and a device would be read without end.
namespace RegularFiles {

// The file opened for reading; nothing for anything but a regular file, with the reason in `error`
// when one is given.
std::unique_ptr<QFile> open(const QString &path, QString *error = nullptr);
// The whole content of such a file; nothing when it cannot be opened or read.
std::optional<QByteArray> readAll(const QString &path, QString *error = nullptr);

} // namespace RegularFiles
