#pragma once

#include "Admin/AdminLock.h"
#include "Admin/MemoryAdminPasswordStore.h"
#include "App/AppModel.h"
#include "Copy/CancelFlag.h"
#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeFileRevealer.h"
#include "Platform/FakeLoginItem.h"
#include "Platform/FakeScheduledJobs.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/RemoteStationEngine.h"
#include "RemoteStation/RemoteStationModel.h"
#include "Settings/SlotLabels.h"
#include "UI/RemoteStation/RemoteStationWindowServices.h"

#include "EventLoopWait.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WidgetTree.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// An engine that only records what the windows ask of it; a pairing waits until the test finishes
// it.
class RecordingEngine : public RemoteStationEngine {
public:
    struct Pairing {
        BackupStationTarget target;
        QString password;
        PairCompletion done;
        HostKeyConfirmation confirm;
        std::shared_ptr<CancelFlag> cancel;
        NamesakeConfirmation replaceNamesakes;
        NewFolderConfirmation makeNewFolder;
    };

    void send(RemoteStationModel &, const QString &reason) override { sends << reason; }
    void stop(RemoteStationModel &) override { ++stops; }
    void testLink(RemoteStationModel &model) override {
        ++tests;
        model.setLink(RemoteStationModel::Link::checking());
    }
    void pair(RemoteStationModel &model, const BackupStationTarget &target, const QString &password,
              PairCompletion done, HostKeyConfirmation confirm, std::shared_ptr<CancelFlag> cancel,
              NamesakeConfirmation replaceNamesakes, NewFolderConfirmation makeNewFolder) override {
        pairings.append({target, password, std::move(done), std::move(confirm), std::move(cancel),
                         std::move(replaceNamesakes), std::move(makeNewFolder)});
        pairedModel = &model;
    }
    // Ends the last pairing: stores the target like the real engine when it worked.
    void finishPairing(const std::optional<QString> &error) {
        Pairing pairing = pairings.takeLast();
        if (!error && pairedModel)
            pairedModel->updateSettings([&](RemoteStationSettings &s) { s.backupStation = pairing.target; });
        pairing.done(error);
    }

    QStringList sends;
    int stops = 0;
    int tests = 0;
    QList<Pairing> pairings;
    RemoteStationModel *pairedModel = nullptr;
};

// A Remote Station model over in-memory defaults with a recording engine, the shared admin lock over
// an in-memory password store, an application model for the shared sections, and the window
// services over fakes.
class RemoteWindowFixture : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the model (from `preset` settings) and the services.
    void build();
    bool waitUntil(const std::function<bool()> &condition, int ms = 20000) {
        return EventLoopWait::until(condition, ms);
    }
    void settle(int rounds = 5) { EventLoopWait::settle(rounds); }
    void grab(QWidget *widget, const QString &name) { EventLoopWait::saveGrab(widget, name); }

    // Stores a paired Backup Station and these folders.
    void pair(const QString &remoteRoot = QStringLiteral("/Volumes/Archive/Studio"));
    SendFolder addStoredFolder(const QString &path, bool enabled = true,
                               std::optional<QString> arrivesAs = std::nullopt);
    // Sets an admin password and closes the lock.
    void lockWithPassword();

    LogCapture logs;
    RemoteStationSettings preset;
    // The stored domain under `defaults`.
    std::shared_ptr<MemoryDefaultsStorage> storage;
    std::shared_ptr<UserDefaults> defaults;
    std::unique_ptr<SlotLabels> labels;
    Platform platform;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakeLoginItem> loginItem;
    std::shared_ptr<FakeFileRevealer> revealer;
    std::shared_ptr<FakeScheduledJobs> jobs;
    std::shared_ptr<RecordingEngine> engine;
    std::unique_ptr<AppModel> app;
    std::unique_ptr<RemoteStationModel> model;
    RemoteStationWindowServices services;
    // What the folder dialog answers next; none cancels.
    std::optional<QString> nextFolder;
    QStringList folderDialogStarts;
    int shrinkCalls = 0;
    int growCalls = 0;
    int openFullCalls = 0;
    int quitCalls = 0;
    int relaunchCalls = 0;
};
