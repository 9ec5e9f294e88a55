/*
 * Supplies the Platform factory with in-memory services. Each call builds new fakes, so state
 * scripted in one Platform does not leak into these services of another. Until a test scripts
 * otherwise, the shown fakes lean towards refusal: authorization is denied, ports are unreachable,
 * mounts are not found and programs do not start.
 */
#include "Platform/Platform.h"

#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeFileRevealer.h"
#include "Platform/FakeFolderWatcher.h"
#include "Platform/FakeHostNames.h"
#include "Platform/FakeLoginItem.h"
#include "Platform/FakeMotionPreference.h"
#include "Platform/FakePasswordStore.h"
#include "Platform/FakePortProbe.h"
#include "Platform/FakeProcessRunner.h"
#include "Platform/FakeScheduledJobs.h"
#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/FakeShareMountService.h"
#include "Platform/FakeUserNotifier.h"
#include "Platform/FakeWindowing.h"
#include "Platform/MemoryDefaultsStorage.h"

// Every service in memory, for tests: nothing here reaches the system.
Platform Platform::makeFakes() {
    // A service member added to Platform needs its fake assigned here as well, or it keeps
    // whatever its default is.
    Platform platform;
    platform.shareMounts = std::make_shared<FakeShareMountService>();
    platform.folderWatcher = std::make_shared<FakeFolderWatcher>();
    platform.serviceBrowser = std::make_shared<FakeServiceBrowser>();
    platform.portProbe = std::make_shared<FakePortProbe>();
    platform.serviceResolver = std::make_shared<FakeServiceResolver>();
    platform.hostNames = std::make_shared<FakeHostNames>();
    platform.loginItem = std::make_shared<FakeLoginItem>();
    platform.adminAuthorizer = std::make_shared<FakeAdminAuthorizer>();
    platform.passwordStore = std::make_shared<FakePasswordStore>();
    platform.userNotifier = std::make_shared<FakeUserNotifier>();
    platform.fileRevealer = std::make_shared<FakeFileRevealer>();
    platform.scheduledJobs = std::make_shared<FakeScheduledJobs>();
    platform.motionPreference = std::make_shared<FakeMotionPreference>();
    platform.windowing = std::make_shared<FakeWindowing>();
    platform.processRunner = std::make_shared<FakeProcessRunner>();
    platform.clock = std::make_shared<FakeClock>();
    // The lambda creates a new UserDefaults over its own storage object each time it runs. Values
    // are therefore shared within a domain only as long as the wrapper reuses the instance it got
    // for that domain.
    platform.userDefaults = oneInstancePerDomain([](const QString &domain) {
        return std::make_shared<UserDefaults>(domain, std::make_shared<MemoryDefaultsStorage>());
    });
    return platform;
}
