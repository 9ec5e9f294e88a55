#pragma once

#include "TrevantaKit/RemoteFile.h"
#include "TrevantaKit/RemotePath.h"

#include <QList>
#include <QString>

namespace TrevantaKit {

class TransferSession;

// Remote paths built from names a server listed. Such names are data: nothing is trimmed, so "a "
// and "a" stay two entries, and the path goes back to the server byte for byte. Only empty parts
// (doubled or trailing "/") are dropped. RemotePath::normalize stays for what a person types.
namespace ListedPath {

// "/" followed by the non-empty parts joined with "/".
QString collapse(const QString &path);
QString parent(const QString &path);
QList<RemotePath::Crumb> breadcrumbs(const QString &path);
// Whether a person's name for a new folder or a rename can stand as one entry of a folder: never
// empty, ".", "..", and never holding "/" or NUL.
bool isUsableName(const QString &name);

// The session calls with paths exactly as given (an SFTP session's own calls for them; any other
// session's own).
QList<RemoteFile> list(TransferSession &session, const QString &folder);
void deleteItem(TransferSession &session, const QString &path, bool isDirectory);
void rename(TransferSession &session, const QString &from, const QString &to);
void createDirectory(TransferSession &session, const QString &path);

} // namespace ListedPath

} // namespace TrevantaKit
