#pragma once

#include "Platform/AdminAuthorizer.h"
#include "Platform/Clock.h"
#include "Platform/FileRevealer.h"
#include "Platform/FolderWatcher.h"
#include "Platform/HostNames.h"
#include "Platform/LoginItem.h"
#include "Platform/MotionPreference.h"
#include "Platform/MountTable.h"
#include "Platform/PasswordStore.h"
#include "Platform/PlatformWindowing.h"
#include "Platform/PortProbe.h"
#include "Platform/ProcessRunner.h"
#include "Platform/ScheduledJobs.h"
#include "Platform/ServiceBrowser.h"
#include "Platform/ServiceResolver.h"
#include "Platform/ShareMountService.h"
#include "Platform/SleepWatcher.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserNotifier.h"

#include <functional>
#include <memory>

// The operating-system services the application uses, made once at start-up and handed to
// whoever needs them; tests build one from fakes.
struct Platform {
    std::shared_ptr<ShareMountService> shareMounts;
    std::shared_ptr<FolderWatcher> folderWatcher;
    std::shared_ptr<ServiceBrowser> serviceBrowser;
    std::shared_ptr<PortProbe> portProbe;
    std::shared_ptr<ServiceResolver> serviceResolver;
    // Volume and wake events; absent among the fakes (tests signal the monitor directly).
    std::shared_ptr<MountTable> mountTable;
    std::shared_ptr<SleepWatcher> sleepWatcher;
    std::shared_ptr<HostNames> hostNames;
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<AdminAuthorizer> adminAuthorizer;
    std::shared_ptr<PasswordStore> passwordStore;
    std::shared_ptr<UserNotifier> userNotifier;
    std::shared_ptr<FileRevealer> fileRevealer;
    std::shared_ptr<ProcessRunner> processRunner;
    std::shared_ptr<ScheduledJobs> scheduledJobs;
    std::shared_ptr<Clock> clock;
    // Reduce Motion.
    std::shared_ptr<MotionPreference> motionPreference;
    // The tray icon's place and what top-level windows may do.
    std::shared_ptr<PlatformWindowing> windowing;
    // Opens a defaults domain; every call with the same domain returns the same instance.
    std::function<std::shared_ptr<UserDefaults>(const QString &domain)> userDefaults;

    // Opens each domain once through open, so that every reader sees every change and its signal.
    static std::function<std::shared_ptr<UserDefaults>(const QString &domain)>
    oneInstancePerDomain(std::function<std::shared_ptr<UserDefaults>(const QString &domain)> open);

    static Platform makeLinux();
    // Every service in memory; built only into the tests' fakes library.
    static Platform makeFakes();
};
