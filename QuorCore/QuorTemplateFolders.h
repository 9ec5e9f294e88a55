#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Small file-name and folder helpers of the template library.
namespace QuorTemplateFolders {
// The last path component without its extension ("a/Poster 8x10.xml" -> "Poster 8x10"); a name that
// starts with its only dot keeps it.
QString baseName(const QString &path);
// The extension of the last path component, or empty.
QString extension(const QString &path);
// Every entry of a folder, hidden ones included, sorted by name so the first match does not depend on
// the file system's order; nothing when the folder cannot be listed.
std::optional<QStringList> sortedEntries(const QString &folder);
// base + "/" + relativePath, or nothing when the relative path climbs out of base.
std::optional<QString> appendInside(const QString &base, const QString &relativePath);
} // namespace QuorTemplateFolders
