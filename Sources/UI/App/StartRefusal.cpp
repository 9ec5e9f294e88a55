#include "UI/App/StartRefusal.h"

#include "App/AppLogging.h"
#include "App/OwnFolderWalk.h"
#include "BuildInfo.h"
#include "Platform/DBusUserNotifier.h"
#include "Platform/DesktopWindowing.h"
#include "Platform/PlistDefaultsStorage.h"
#include "Platform/XdgAutostartLoginItem.h"
#include "QuorLog/ConsoleLogSink.h"
#include "QuorLog/Log.h"
#include "QuorLog/OSLogSink.h"
#include "QuorLog/RotatingFileLogSink.h"
#include "Records/HistoryStore.h"
#include "Records/RefusedStart.h"
#include "Records/RunRecord.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QMessageBox>

#include <memory>

namespace {

// Whether the folders from the home down to `parts` are the account's own, made where missing.
bool isOwnFolder(const QStringList &parts) {
    OwnFolderWalk walk;
    if (!walk.walkTo(QDir::homePath()))
        return false;
    for (const QString &part : parts) {
        if (!walk.enter(part, part == QLatin1String("Library") ? 0755 : 0700))
            return false;
    }
    return true;
}

void setUpLogging() {
    Log::SinkList sinks;
    sinks.append(std::make_shared<ConsoleLogSink>());
    sinks.append(std::make_shared<OSLogSink>(QString::fromLatin1(BuildInfo::bundleIdentifier)));
    PlistDefaultsStorage settings(QString::fromLatin1(BuildInfo::bundleIdentifier));
    const DefaultsStorage::LoadResult loaded = settings.load();
    const QVariant saveLogs = loaded.ok ? loaded.values.value(QStringLiteral("saveLogs")) : QVariant();
    // A log file goes only where nobody else can put something else in its place.
    if (AppLogging::shouldSaveLogs(saveLogs) &&
        isOwnFolder({QStringLiteral("Library"), QStringLiteral("Logs"), AppLogging::logsFolderName}))
        sinks.append(std::make_shared<RotatingFileLogSink>(
            RotatingFileLogSink::logsFolder(AppLogging::logsFolderName), std::nullopt,
            AppLogging::maxFileSize, AppLogging::maxFiles));
    Log::shared().setSinks(sinks);
}

// The next window reads it back from there: a Backup Station among its recent runs, a Remote Station as
// the status of its last send.
void recordInHistory(const QString &trigger, const QString &words) {
    if (!isOwnFolder(
            {QStringLiteral("Library"), QStringLiteral("Application Support"), QStringLiteral("Kestrune")}))
        return;
    HistoryStore<RunRecord> history(RunRecord::historyFilePath(), RunRecord::historyLimit);
    history.add(RefusedStart::record(QDateTime::currentDateTimeUtc(), trigger,
                                     QString::fromLatin1(BuildInfo::bundleName), words));
}

} // namespace

bool StartRefusal::isScheduled(const std::optional<QString> &url) {
    return url && url->contains(QLatin1String("trigger=schedule"));
}

bool StartRefusal::isLoginEntry() {
    return qEnvironmentVariable(XdgAutostartLoginItem::launchMarkName) ==
           XdgAutostartLoginItem::launchMarkValue;
}

bool StartRefusal::hasDisplay() {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int StartRefusal::say(int argc, char *argv[], const QString &words, const std::optional<QString> &url,
                      bool noOtherCopy) {
    // Nobody sits before the daily job's start: it is told without a window that waits for a click. Nor
    // does a window stand in front of a copy that runs already and shows itself.
    const bool window = noOtherCopy && !isScheduled(url) && hasDisplay();
    std::unique_ptr<QCoreApplication> application;
    if (window) {
        DesktopWindowing::preferX11();
        application = std::make_unique<QApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QString::fromLatin1(BuildInfo::bundleName));
    setUpLogging();
    Log::shared().error(QStringLiteral("app"), title + QStringLiteral(" — ") + words);
    DBusUserNotifier().post(noticeID, title, words);
    if (noOtherCopy && isScheduled(url))
        recordInHistory(QStringLiteral("schedule"), words);
    else if (noOtherCopy && isLoginEntry())
        recordInHistory(RefusedStart::loginTrigger, words);
    if (window) {
        QMessageBox alert;
        alert.setWindowTitle(QString::fromLatin1(BuildInfo::bundleName));
        alert.setIcon(QMessageBox::Warning);
        alert.setText(title);
        alert.setInformativeText(words);
        alert.setStandardButtons(QMessageBox::Ok);
        alert.exec();
    }
    if (const auto fileSink = Log::shared().fileSink())
        fileSink->flush();
    return 1;
}
