/*
 * Builds the list of log sinks from one stored setting and installs it in a single call.
 */
#include "App/AppLogging.h"

#include "BuildInfo.h"
#include "QuorLog/ConsoleLogSink.h"
#include "QuorLog/Log.h"
#include "QuorLog/OSLogSink.h"
#include "QuorLog/RotatingFileLogSink.h"

namespace AppLogging {

bool shouldSaveLogs(const QVariant &storedSaveLogs) {
    // A stored integer 0 or string "false" is not a Boolean, so the log file stays on.
    if (storedSaveLogs.typeId() == QMetaType::Bool)
        return storedSaveLogs.toBool();
    return true;
}

void setUp(const QVariant &storedSaveLogs, const QString &bannerDescription) {
    Log::SinkList sinks;
    sinks.append(std::make_shared<ConsoleLogSink>());
    sinks.append(std::make_shared<OSLogSink>(QString::fromLatin1(BuildInfo::bundleIdentifier)));
    if (shouldSaveLogs(storedSaveLogs)) {
        sinks.append(std::make_shared<RotatingFileLogSink>(RotatingFileLogSink::logsFolder(logsFolderName),
                                                           std::nullopt, maxFileSize, maxFiles));
    }
    // The sinks must be in place before the banner is written, or it would not reach them.
    Log::shared().setSinks(sinks);
    Log::shared().always(QStringLiteral("app"), QStringLiteral("═══  ") + bannerDescription);
}

} // namespace AppLogging
