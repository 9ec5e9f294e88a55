#pragma once

#include "Settings/FolderSlot.h"

#include <QString>

#include <optional>

// How a folder is reached, as the badge beside a folder's name tells it: a symbol, a short label,
// a tint and a sentence for the tooltip. The first matching kind wins: SSH to this very machine,
// SSH elsewhere, a mounted share, a plugged-in disk, this machine's own disk.
struct ConnectionTagLook {
    enum class Tint { purple, blue, gray };

    QString systemImage;
    QString label;
    Tint tint = Tint::gray;
    QString help;

    // `internal` is what the folder's disk says of itself; only an explicit "not internal" counts
    // as a plugged-in disk.
    static ConnectionTagLook of(const FolderSlot &slot, bool isOnThisMac, std::optional<bool> internal);
    // The same, with the host names and what is known of the folder's disk (VolumeFactsCache), which
    // is asked again on a worker when that is missing or old.
    static ConnectionTagLook of(const FolderSlot &slot);
    // The tooltip of a share's badge: where GVfs mounts it, given its path and the GVfs folder.
    static QString shareHelp(const QString &path, const QString &gvfsFolder);

    friend bool operator==(const ConnectionTagLook &, const ConnectionTagLook &) = default;
};
