#pragma once

#include "QuorLog/LogEntry.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

// How one log entry looks in the console: its formatted line, monospaced at 11 points, red for
// errors, the normal text colour for info and the secondary one for debug lines.
namespace LogRow {
QString text(const LogEntry &entry);
QColor color(LogLevel level, const QPalette &palette);
QFont font();
} // namespace LogRow
