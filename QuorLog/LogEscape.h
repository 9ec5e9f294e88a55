#pragma once

#include <QString>

namespace LogEscape {
// Makes outside text (URLs, remote file and station names) safe for one log line: control
// characters become visible escapes and a backslash is doubled, so no escape can be forged.
QString escaped(const QString &text);

// A program's multi-line output on one log line: each line trimmed and escaped, the empty ones left
// out, joined by " | ".
QString escapedLines(const QString &text);

// The short name the log lines of many files use for escaped().
inline QString esc(const QString &text) {
    return escaped(text);
}
} // namespace LogEscape
