#pragma once

#include <QString>
#include <QVariant>

// The application's one-time logging set-up at launch.
namespace AppLogging {

// The folder under ~/Library/Logs that the family's applications share.
inline const QString logsFolderName = QStringLiteral("Quor");
inline constexpr qint64 maxFileSize = 5'000'000;
inline constexpr qint64 maxFiles = 5;

// Whether the stored "saveLogs" value asks for a log file: only a stored Boolean false turns it off.
bool shouldSaveLogs(const QVariant &storedSaveLogs);

// Installs the console, journal and (when asked for) rotating file sinks, then writes the launch
// banner. Call once, before other threads log.
void setUp(const QVariant &storedSaveLogs, const QString &bannerDescription);

} // namespace AppLogging
