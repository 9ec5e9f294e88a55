#pragma once

#include "Records/RunRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// How the run history reads: the outcome mark of a run, its one-line summary, the line of each
// source and the footer of its details, the section's "Last:" summary and whether it has a chart.
namespace RunTexts {

enum class Tint { plain, secondary, tertiary, green, orange, red };

struct Mark {
    QString symbol;
    Tint tint = Tint::plain;
    friend bool operator==(const Mark &, const Mark &) = default;
};

// In a run's line: stopped → "stop.circle.fill", failed or empty → the orange triangle, else the
// green check.
Mark lineMark(const RunRecord &run);
// In the section's summary a stopped run is a warning like a failed one.
Mark summaryMark(const RunRecord &run);

// One piece of a run's line, in order.
struct Piece {
    QString text;
    Tint tint = Tint::plain;
    friend bool operator==(const Piece &, const Piece &) = default;
};
// Start time, trigger, "·", "<n> copied (<size>)", then "· <n> deleted" and "· <n> error(s)" when
// there are any, and "· <duration>".
QList<Piece> linePieces(const RunRecord &run, const QDateTime &now, bool hundredths);
// The pieces as one text, joined by blanks.
QString lineText(const RunRecord &run, const QDateTime &now, bool hundredths);

// A source that failed reads "<name>: FAILED — <failure>" in red; any other its counts, orange
// when it had errors.
Piece sourceLine(const RunRecord::Source &source);
// "Started <date and time>, took <duration>."
QString detailFooter(const RunRecord &run, bool hundredths);
inline const QString stoppedText = QStringLiteral("Stopped before the end.");

qint64 totalDeleted(const RunRecord &run);
qint64 totalErrors(const RunRecord &run);
// Seconds from start to end.
double duration(const RunRecord &run);

// Some run that ended within the 14 days before `now` copied at least one file.
bool hasRecentCopies(const QList<RunRecord> &records, const QDateTime &now);
// "Last: <day and time> · <n> copied" for the newest run; none for an empty history.
std::optional<QString> lastRunText(const QList<RunRecord> &records, const QDateTime &now, bool hundredths);

inline const QString emptyText = QStringLiteral("No backups recorded yet.");
inline const QString noRecentCopiesText = QStringLiteral("No files copied in the last 14 days.");
inline constexpr qint64 chartWindowSeconds = 1'209'600;

} // namespace RunTexts
