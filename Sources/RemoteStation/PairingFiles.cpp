#include "RemoteStation/PairingFiles.h"

#include "RemoteStation/PairError.h"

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

QString PairingFiles::readSmallText(const QString &path, qint64 largest) {
    QString text = readText(path);
    if (text.toUtf8().size() > largest)
        throw PairError(path + QStringLiteral(" is larger than it can be"));
    return text;
}
