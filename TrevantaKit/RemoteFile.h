#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace TrevantaKit {

// One entry of a remote listing.
struct RemoteFile {
    enum class Kind { file, directory, symlink, other };

    QString name;
    QString path;
    Kind kind = Kind::file;
    qint64 size = 0;
    std::optional<QDateTime> modified;
    std::optional<quint32> permissions;

    bool operator==(const RemoteFile &other) const = default;

    // The identity in a list is the path.
    const QString &id() const { return path; }
    bool isDirectory() const { return kind == Kind::directory; }
    bool isHidden() const { return name.startsWith(QLatin1Char('.')); }
    QString displaySize() const;
    QString displayDate() const;
    std::optional<QString> permissionString() const;
    QString symbolName() const;

    // The kind that the file-type bits of a mode word give; no mode word means a plain file.
    static Kind kindForMode(std::optional<quint32> mode);
    static QString kindRawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString &text);
    // Byte counts as a file list shows them: "Zero KB", "1 byte", "532 bytes", "12 KB", "1.4 MB".
    static QString byteCountText(qint64 bytes);
    // Names in the order a file manager shows them: letters without regard to case, digit runs by
    // their value; negative, zero or positive.
    static int standardCompare(const QString &a, const QString &b);
};

size_t qHash(const RemoteFile &file, size_t seed = 0);

} // namespace TrevantaKit
