#include "App/AppLogging.h"
#include "BuildInfo.h"
#include "Platform/Platform.h"
#include "QuorLog/Log.h"
#include "UI/MainWindow/MainWindow.h"

#include <QApplication>

namespace {
QString launchDescription() {
    return QStringLiteral("%1 %2 (%3) %4")
        .arg(QString::fromLatin1(BuildInfo::bundleName), QString::fromLatin1(BuildInfo::version),
             QString::fromLatin1(BuildInfo::build), QString::fromLatin1(BuildInfo::commit));
}
} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(BuildInfo::bundleName));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));
    QApplication::setDesktopFileName(QStringLiteral("kestrune"));
    QApplication::setQuitOnLastWindowClosed(false);

    const Platform platform = Platform::makeLinux();
    const auto defaults = platform.userDefaults(QString::fromLatin1(BuildInfo::bundleIdentifier));
    const QString saveLogsKey = QStringLiteral("saveLogs");
    AppLogging::setUp(defaults->hasStoredValue(saveLogsKey) ? defaults->object(saveLogsKey) : QVariant(),
                      launchDescription());

    MainWindow window;
    window.show();

    const int status = app.exec();
    if (const auto fileSink = Log::shared().fileSink())
        fileSink->flush();
    return status;
}
