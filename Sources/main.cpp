#include "Admin/AdminLock.h"
#include "Admin/FactoryReset.h"
#include "Admin/LegacySettings.h"
#include "App/AppLogging.h"
#include "App/LaunchReason.h"
#include "App/QuitReason.h"
#include "App/QuitSignalWatcher.h"
#include "App/ShutdownWatcher.h"
#include "BuildInfo.h"
#include "Platform/Platform.h"
#include "QuorCore/AppVersionInfo.h"
#include "QuorLog/Log.h"
#include "SSH/SSHProcess.h"
#include "SSH/SSHSourceRun.h"
#include "Settings/HostIdentity.h"
#include "Settings/SlotLabels.h"
#include "UI/Admin/AdminLockMonitors.h"
#include "UI/Admin/AdminUnlockSheet.h"
#include "UI/FlowMap/BackupStationFlowMap.h"
#include "UI/MainWindow/MainWindow.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    AppVersionInfo::commitHashProvider = &AppVersionInfo::buildCommitHash;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(BuildInfo::bundleName));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));
    QApplication::setDesktopFileName(QStringLiteral("kestrune"));
    QApplication::setQuitOnLastWindowClosed(false);

    // A reset confirmed before the last quit finishes before anything reads the settings.
    completePendingFactoryReset();

    const Platform platform = Platform::makeLinux();
    const auto defaults = platform.userDefaults(QString::fromLatin1(BuildInfo::bundleIdentifier));
    const QString saveLogsKey = QStringLiteral("saveLogs");
    AppLogging::setUp(defaults->hasStoredValue(saveLogsKey) ? defaults->object(saveLogsKey) : QVariant(),
                      AppVersionInfo::current().fullDescription());

    logFactoryResetOutcome(platform.userDefaults(LegacySettings::siblingBundleID).get());

    AdminLock::installShared(AdminLock::make(platform));
    // One labels object over the same defaults instance, so that no second copy of the domain
    // overwrites the other's keys.
    SlotLabels::installShared(std::make_unique<SlotLabels>(defaults));
    HostIdentity::setShared(platform.hostNames);
    SSHProcess::setRunner(platform.processRunner);
    SSHSourceRun::installInDeletePreview();
    BackupStationFlowMap::install(BackupStationFlowMap::Environment::fromPlatform(platform));

    const auto shutdownProbe = [runner = platform.processRunner] {
        return QuitReason::probeShutdown(*runner);
    };
    QuitSignalWatcher signalWatcher(shutdownProbe);
    ShutdownWatcher shutdownWatcher(shutdownProbe);
    QObject::connect(&signalWatcher, &QuitSignalWatcher::quitRequested, &app, &QApplication::quit);
    QObject::connect(&shutdownWatcher, &ShutdownWatcher::quitRequested, &app, &QApplication::quit);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [] { QuitReason::noteSessionEnd(); });

    Log::shared().info(QStringLiteral("app"),
                       LaunchReason::record().finishLaunch(app.arguments().mid(1)).startLineText());

    MainWindow window;
    window.show();
    AdminLockMonitors::installMonitors();
    AdminUnlockSheet::presentOnRequest(&window);

    const int status = app.exec();
    Log::shared().info(QStringLiteral("app"), QuitReason::current().quitLineText(false));
    if (const auto fileSink = Log::shared().fileSink())
        fileSink->flush();
    return status;
}
