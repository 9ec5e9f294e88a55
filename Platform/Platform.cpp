/*
 * Builds the Linux set of services as one Platform value. makeLinux creates them in dependency
 * order: the process runner precedes the services that are constructed with it, the service
 * resolver precedes the share mounts, and the userDefaults function precedes the motion preference
 * that opens a domain through it. oneInstancePerDomain supplies that function by wrapping a plain
 * opener in a locked cache.
 */
#include "Platform/Platform.h"

#include "Platform/AvahiServiceBrowser.h"
#include "Platform/AvahiServiceResolver.h"
#include "Platform/DBusUserNotifier.h"
#include "Platform/DesktopWindowing.h"
#include "Platform/FreedesktopFileRevealer.h"
#include "Platform/GioShareMountService.h"
#include "Platform/GvfsKeyring.h"
#include "Platform/InotifyFolderWatcher.h"
#include "Platform/LinuxHostNames.h"
#include "Platform/LogindSleepWatcher.h"
#include "Platform/PolkitAdminAuthorizer.h"
#include "Platform/PortalMotionPreference.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/SecretPasswordStore.h"
#include "Platform/SystemClock.h"
#include "Platform/SystemdScheduledJobs.h"
#include "Platform/TcpPortProbe.h"
#include "Platform/XdgAutostartLoginItem.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

std::function<std::shared_ptr<UserDefaults>(const QString &)>
Platform::oneInstancePerDomain(std::function<std::shared_ptr<UserDefaults>(const QString &)> open) {
    struct Cache {
        QMutex mutex;
        QHash<QString, std::shared_ptr<UserDefaults>> domains;
    };
    // Held by shared pointer because std::function copies its callable and a QMutex cannot be
    // copied. Copies of the returned function, and so copies of a Platform, then share one cache.
    auto cache = std::make_shared<Cache>();
    return [cache, open = std::move(open)](const QString &domain) {
        // Stays locked while open runs, so two threads asking for a new domain cannot both open
        // it. open must not call back into this function: the mutex is not recursive and would
        // deadlock.
        QMutexLocker lock(&cache->mutex);
        auto &slot = cache->domains[domain];
        // A new domain starts as a null slot. If open returns null, the slot stays null and the
        // next call tries again.
        if (!slot)
            slot = open(domain);
        return slot;
    };
}

Platform Platform::makeLinux() {
    Platform platform;
    platform.hostNames = std::make_shared<LinuxHostNames>();
    platform.processRunner = std::make_shared<QtProcessRunner>();
    platform.clock = std::make_shared<SystemClock>();
    // The shared pointer is passed as it stands here; assigned any later, processRunner would
    // reach the authorizer as null.
    platform.adminAuthorizer = std::make_shared<PolkitAdminAuthorizer>(platform.processRunner);
    platform.passwordStore = std::make_shared<SecretPasswordStore>();
    platform.serviceResolver = std::make_shared<AvahiServiceResolver>();
    platform.serviceBrowser = std::make_shared<AvahiServiceBrowser>();
    platform.portProbe = std::make_shared<TcpPortProbe>();
    platform.shareMounts =
        std::make_shared<GioShareMountService>(platform.processRunner, platform.serviceResolver,
                                               QStringLiteral("/usr/bin/gio"), &GvfsKeyring::storedUser);
    platform.folderWatcher = std::make_shared<InotifyFolderWatcher>();
    platform.userNotifier = std::make_shared<DBusUserNotifier>();
    platform.mountTable = std::make_shared<MountTable>();
    platform.sleepWatcher = std::make_shared<LogindSleepWatcher>();
    platform.loginItem = std::make_shared<XdgAutostartLoginItem>();
    platform.fileRevealer = std::make_shared<FreedesktopFileRevealer>(platform.processRunner);
    platform.scheduledJobs = std::make_shared<SystemdScheduledJobs>(platform.processRunner);
    platform.userDefaults =
        oneInstancePerDomain([](const QString &domain) { return UserDefaults::openStandard(domain); });
    // The application's own domain may switch Reduce Motion on or off whatever the desktop says.
    platform.motionPreference = std::make_shared<PortalMotionPreference>(
        platform.userDefaults(QStringLiteral("com.orlenza.Kestrune")));
    platform.windowing = std::make_shared<DesktopWindowing>();
    return platform;
}
