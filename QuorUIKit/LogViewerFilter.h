#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What the log viewer shows of a log file's lines: the level toggles and the search text, and the
// rules that read the level markers the logging module writes after each time stamp (" [E] ",
// " [I] ", " [D] "). Plain values and functions, so every rule is tested without a display.
struct LogViewerFilter {
    QString searchText;
    bool showError = true;
    bool showInfo = true;
    bool showDebug = true;

    // A blank line never passes. A line counts as error with the error marker, as debug with the
    // debug marker, and as info with the info marker or with neither of the other two (the
    // continuation lines of a message that spans lines); it passes when one of the levels it
    // counts as is shown and it contains the search text, case ignored.
    bool passesFilters(const QString &line) const;
    // The lines that pass, in file order.
    QStringList filteredLines(const QStringList &rawLines) const;

    bool operator==(const LogViewerFilter &) const = default;
};

namespace LogViewerLines {

inline const QString errorMarker = QStringLiteral(" [E] ");
inline const QString infoMarker = QStringLiteral(" [I] ");
inline const QString debugMarker = QStringLiteral(" [D] ");

// Only spaces (of every kind) and tabs, or nothing at all.
bool isBlank(const QString &line);

// The bytes as UTF-8 text; nothing when they are not valid UTF-8.
std::optional<QString> decode(const QByteArray &bytes);
// Split at every line feed, empty pieces kept: "a\nb\n" gives "a", "b", "".
QStringList split(const QString &text);
// Far above any log the file sink writes (it rotates at a few megabytes), yet below what would
// exhaust memory once the text is decoded and split.
inline constexpr qint64 maximumFileBytes = qint64(256) << 20;

// The whole file's lines; nothing when it is no regular file (a pipe or device under its name), is
// larger than `maximumFileBytes`, cannot be read or is not UTF-8.
std::optional<QStringList> read(const QString &path);

// The colour a line is drawn in. Unlike the filter, the error marker wins over the debug marker,
// and a line without any marker takes the normal text colour.
enum class LineColor { error, debug, info, label };
LineColor lineColor(const QString &line);

// "<shown> of <total>".
QString counterText(qsizetype shown, qsizetype total);
// The lines joined by line feeds, none after the last: what Copy puts on the clipboard.
QString copiedText(const QStringList &lines);

} // namespace LogViewerLines
