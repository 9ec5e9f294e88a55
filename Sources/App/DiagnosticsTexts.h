#pragma once

#include "Monitor/FolderMonitor.h"
#include "Settings/FolderSlot.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

class ArchiveSettings;

// The lines of the diagnostics tab: what the folder monitor and the browser of file-sharing
// computers know about each slot, as text.
namespace DiagnosticsTexts {

// "available", "checking…", "not set / off", or the reason a folder is unavailable.
QString statusWord(const std::optional<FolderMonitor::Status> &status);
// The share URL, then whether its station is announced on the network now.
QString shareLine(const QString &shareURL, const QSet<QString> &listed);
// "mount failures: <n>", with ", next try <time>" when a next try is known.
QString mountFailuresLine(int failures, const std::optional<QDateTime> &nextTry, bool hundredths);
// The location, or "(no folder)".
QString locationLine(const FolderSlot &slot);
// The lower-cased station names that some slot's share URL names, switched on or not.
QSet<QString> stationNamesInUse(const ArchiveSettings &settings);
// "<text> (<ms> ms)" for a finished login test; ms is the elapsed time truncated.
QString loginResultText(const QString &message, double elapsedSeconds);
// The title of the second box.
QString stationsBoxTitle(qsizetype count);

} // namespace DiagnosticsTexts
