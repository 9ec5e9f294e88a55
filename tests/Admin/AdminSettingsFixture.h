#pragma once

#include "Admin/AdminLock.h"
#include "Admin/MemoryAdminPasswordStore.h"
#include "LogCapture.h"
#include "TempHome.h"

#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/FakeClock.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"

#include <QDir>

#include <memory>

// A temporary HOME with the shared admin lock (in-memory password, fake authorizer and clock) and
// the shared slot labels installed over an in-memory settings domain, and every log entry
// collected.
class AdminSettingsFixture : public TempHomeTest {
protected:
    void SetUp() override {
        AdminLock::installShared(std::make_unique<AdminLock>(std::make_shared<MemoryAdminPasswordStore>(),
                                                             std::make_shared<FakeAdminAuthorizer>(),
                                                             std::make_shared<FakeClock>()));
        SlotLabels::installShared(std::make_unique<SlotLabels>(ownDefaults));
    }
    void TearDown() override {
        settings.reset();
        SlotLabels::installShared(nullptr);
        AdminLock::installShared(nullptr);
    }

    QString makeFolder(const QString &name) {
        const QString path = home.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    std::shared_ptr<UserDefaults> ownDefaults =
        std::make_shared<UserDefaults>("com.orlenza.Kestrune", std::make_shared<MemoryDefaultsStorage>());
    std::unique_ptr<ArchiveSettings> settings;
    LogCapture log;
};
