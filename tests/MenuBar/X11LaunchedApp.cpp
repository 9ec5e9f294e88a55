/*
 * Runs the application inside the test's own process, so each start has to clear away what the
 * previous one left there. A launch first quits any earlier run, then prepares the home folder and
 * the platform, and only then builds the application from them. Quitting goes the other way:
 * animations, beacon windows, the application, and the home folder last.
 */
#include "X11LaunchedApp.h"

#include "EventLoopWait.h"
#include "TestFiles.h"

#include "Platform/PropertyList.h"
#include "RemoteStation/StationRole.h"
#include "UI/MenuBar/LaunchBeacon.h"
#include "UI/MenuBar/WindowAnimation.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

void X11LaunchedApp::launch(const QVariantMap &settings, const std::function<void(Platform &)> &adjust) {
    // Must come before home_ is replaced, which destroys the old TempHome under an application
    // still using it.
    quit();
    home_ = std::make_unique<TempHome>();
    if (!settings.isEmpty()) {
        QDir().mkpath(home_->filePath(QStringLiteral("Library/Preferences")));
        TestFiles::writeFile(
            home_->filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist")),
            PropertyList::toXml(settings));
    }
    KestruneApp::prepareApplication();
    platform_ = Platform::makeLinux();
    const Platform fakes = Platform::makeFakes();
    platform_.passwordStore = fakes.passwordStore;
    platform_.adminAuthorizer = fakes.adminAuthorizer;
    platform_.serviceBrowser = fakes.serviceBrowser;
    platform_.serviceResolver = fakes.serviceResolver;
    platform_.shareMounts = fakes.shareMounts;
    platform_.userNotifier = fakes.userNotifier;
    platform_.scheduledJobs = fakes.scheduledJobs;
    platform_.fileRevealer = fakes.fileRevealer;
    // Runs after the fakes are in place, so a test can replace those too.
    if (adjust)
        adjust(platform_);
    app_ = std::make_unique<KestruneApp>(*qApp, platform_);
    app_->launch(std::nullopt, {});
    EventLoopWait::settle();
}

void X11LaunchedApp::quit() {
    // Lets the destructor and a first launch call this with nothing running.
    if (!app_)
        return;
    // A bubble still fading in would outlive its windows.
    for (int round = 0; round < 8 && !WindowAnimation::running().isEmpty(); ++round) {
        // Finishing one animation may start or end others, so each round walks its own list and
        // the next round asks again, eight times at most.
        const QList<WindowAnimation *> animations = WindowAnimation::running();
        for (WindowAnimation *animation : animations)
            animation->finish();
        EventLoopWait::settle(2);
    }
    for (QWidget *window : LaunchBeacon::shared().windows())
        delete window;
    app_.reset();
    EventLoopWait::settle();
    home_.reset();
}

QVariantMap X11LaunchedApp::roleSettings(bool remote) {
    QVariantMap settings;
    if (remote)
        settings.insert(StationRoles::defaultsKey, StationRoles::rawValue(StationRole::remoteStation));
    return settings;
}
