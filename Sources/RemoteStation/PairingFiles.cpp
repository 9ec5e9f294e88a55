#include "RemoteStation/PairingFiles.h"

std::optional<bool> PairingFiles::isDirectory(const QString &path) {
    try {
        const EntryKind kind = entryKind(path);
        if (kind == EntryKind::missing)
            return std::nullopt;
        return kind == EntryKind::folder;
    } catch (...) {
        return std::nullopt;
    }
}
