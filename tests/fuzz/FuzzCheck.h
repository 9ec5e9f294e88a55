#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>

// Shared by the fuzz targets: the input as bytes, and properties that must hold for every input.
namespace FuzzCheck {

// The fuzzer's input, not copied.
inline QByteArray bytes(const uint8_t *data, size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A broken property stops the run like a crash, so the fuzzer keeps the input that broke it.
inline void require(bool holds, const char *what,
                    std::source_location where = std::source_location::current()) {
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s (%s:%u)\n", what, where.file_name(), unsigned(where.line()));
    std::abort();
}

// Text that stays on its one log line and shows no terminal control: none of the characters the
// log escapes (C0 controls, DEL, and the Unicode line and paragraph breaks).
inline bool oneLogLine(const QString &text) {
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || u == 0x7F || u == 0x85 || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

} // namespace FuzzCheck
