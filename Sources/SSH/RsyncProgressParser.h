#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Reads rsync's verbose progress output one line at a time: the file being copied, its bytes so
// far, the percentage and rsync's count of transferred files. Reading stops where rsync's closing
// statistics begin. No lock: its owner serialises its use.
struct RsyncProgressParser {
    std::optional<QString> path;
    qint64 bytes = 0;
    std::optional<int> percent;
    int finished = 0;
    bool inStats = false;

    // Reads one line; true when path, bytes, percent or finished changed.
    bool feed(const QString &line);

    // An optional "+" or "-" and ASCII digits only, within the signed 64-bit range.
    static std::optional<qint64> readInteger(const QString &word);
};
