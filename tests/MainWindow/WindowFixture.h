#pragma once

#include "Admin/AdminLock.h"
#include "Admin/MemoryAdminPasswordStore.h"
#include "App/AppModel.h"
#include "App/SendingWatch.h"
#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeFileRevealer.h"
#include "Platform/FakeLoginItem.h"
#include "Platform/FakeScheduledJobs.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "SSH/SSHStation.h"
#include "Settings/SlotLabels.h"
#include "UI/MainWindow/ContentView.h"
#include "UI/MainWindow/MainWindow.h"
#include "UI/MainWindow/MainWindowServices.h"

#include "EventLoopWait.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WidgetTree.h"

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The station network's watch as the tests want it: stations that are overdue on request.
class FakeSendingWatch : public SendingWatch {
    Q_OBJECT
public:
    using SendingWatch::SendingWatch;
    bool hasStations() const override { return !warnings_.isEmpty(); }
    bool hasStaleStations() const override { return !warnings_.isEmpty(); }
    QStringList staleWarnings() const override { return warnings_; }
    void start() override {}
    void setWarnings(const QStringList &warnings) {
        warnings_ = warnings;
        emit stationsChanged();
    }

private:
    QStringList warnings_;
};

// A temporary HOME with real folders, a live Backup Station model built from a settings fixture
// (in-memory user defaults, the fake platform, the real copy engine on real threads) and the real
// full window over it, offscreen. The shared admin lock runs over an in-memory password store.
class WindowFixture : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Folders under the temporary HOME.
    QString makeFolder(const QString &relative);
    void writeFile(const QString &path, const QByteArray &bytes);
    // The slots "destination" and "source1" at these folders (empty: no folder).
    void presetSlots(const QString &destination, const QString &source, bool sourceEnabled = true);
    // Builds the model and the window and shows it.
    void build();
    bool waitUntil(const std::function<bool()> &condition, int ms = 20000) {
        return EventLoopWait::until(condition, ms);
    }
    void settle(int rounds = 5) { EventLoopWait::settle(rounds); }
    // Saves a picture of the window beside the test binary, for people to look at.
    void grab(const QString &name) {
        if (window)
            EventLoopWait::saveGrab(window.get(), name);
    }
    // The widgets of the window as a person reads them.
    QString tree() const { return WidgetTree::toString(window.get()); }

    ContentView *content() const { return window->content(); }

    LogCapture logs;
    QVariantMap preset;
    std::shared_ptr<MemoryDefaultsStorage> storage;
    std::shared_ptr<UserDefaults> defaults;
    std::unique_ptr<SlotLabels> labels;
    Platform platform;
    std::shared_ptr<FakeClock> tapClock;
    std::shared_ptr<FakeScheduledJobs> jobs;
    std::shared_ptr<FakeLoginItem> loginItem;
    std::shared_ptr<FakeFileRevealer> revealer;
    std::shared_ptr<FakeAdminAuthorizer> authorizer;
    FakeSendingWatch *sending = nullptr;
    // What the folder dialog answers next; none cancels.
    std::optional<QString> nextFolder;
    QStringList folderDialogMessages;
    QStringList sshSheetTitles;
    std::function<void(const FolderSlot &)> lastSSHChoose;
    int shrinkCalls = 0;
    int quitCalls = 0;
    int relaunchCalls = 0;
    // The application's own SSH station sheet (over the fake platform) instead of a recorder.
    bool realSSHSheet = false;
    // The desktop's own folder dialog (offscreen) instead of answering with nextFolder.
    bool realFolderDialog = false;
    // Measures the destination's disk in place of the file system when set.
    BackupHealth::Measure measureDisk;
    // Runs each source in place of the copy engine when set.
    AppModel::SourceRunner runSource;
    // What the diagnostics' Test Login answers.
    SSHStation::LoginResult sshLoginResult = SSHStation::LoginResult::ok();
    MainWindowServices services;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
};
