/*
 * Runs the deletion preview against a real SSH station and checks the verdicts and text it
 * reports. The fixture builds in-memory settings with one enabled SSH source and deletion after 30
 * days. Each test then installs the SSH dry run, starts the preview and reads its results once it
 * has stopped.
 */
#include "StationFixture.h"

#include "Copy/DeletePreview.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "QtPrinters.h"
#include "SSH/SSHSourceRun.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/FolderSlot.h"
#include "Settings/SlotLabels.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

// "What Would Be Deleted" over a real SSH source.
class SSHPreview : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked again
        // here.
        if (IsSkipped())
            return;
        defaults =
            std::make_shared<UserDefaults>("com.orlenza.Kestrune", std::make_shared<MemoryDefaultsStorage>());
        labels = std::make_unique<SlotLabels>(defaults);
        settings = std::make_unique<ArchiveSettings>(defaults, nullptr, labels.get());
        preview.setLabels(labels.get());
        FolderSlot destination = settings->slot(SlotID::destination());
        destination.path = archive;
        settings->setSlot(destination, SlotID::destination());
        FolderSlot source = settings->slot(SlotID::source1());
        source.kind = FolderSlot::Kind::ssh;
        source.enabled = true;
        source.subfolder = QStringLiteral("Cam");
        source.ssh = target();
        settings->setSlot(source, SlotID::source1());
        settings->setDeleteAfterDays(30);
    }
    void TearDown() override {
        // The dry run is set on the class, not on this preview object, so it would otherwise
        // outlast the test.
        DeletePreview::setSSHDryRun({});
        StationFixture::TearDown();
    }
    void runPreview() {
        preview.start(*settings);
        QElapsedTimer timer;
        timer.start();
        // Waiting has to keep this thread's events going; after 60 seconds the loop gives up, so a
        // stuck preview fails the assertion below.
        while (preview.isRunning() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(preview.isRunning());
    }

    // Members are destroyed in reverse order, so preview and settings go before the labels whose
    // raw pointer they were given.
    std::shared_ptr<UserDefaults> defaults;
    std::unique_ptr<SlotLabels> labels;
    std::unique_ptr<ArchiveSettings> settings;
    DeletePreview preview;
};

TEST_F(SSHPreview, ChecksSSHSourcesLikeLocalOnes) {
    // Against the 30-day limit, 40 days gives copy then delete, 5 days only copy.
    stationFile("old.jpg", 10, 40);
    stationFile("recent.jpg", 10, 5);
    SSHSourceRun::installInDeletePreview();
    runPreview();
    ASSERT_EQ(preview.results().size(), 1);
    const DeletePreview::SourceResult &result = preview.results().first();
    EXPECT_EQ(result.summary.failure, std::nullopt);
    EXPECT_EQ(result.place, server.userName() + "@Test Mac:" + station);
    EXPECT_EQ(result.count({DryRunVerdict::wouldCopyThenDelete}), 1);
    EXPECT_EQ(result.count({DryRunVerdict::wouldCopy}), 1);
    EXPECT_TRUE(QFileInfo::exists(onStation("old.jpg")));
    EXPECT_FALSE(QFileInfo::exists(archive + "/Cam")) << "a preview copies nothing";
}

TEST_F(SSHPreview, AStationThatRefusesTheLoginIsNotChecked) {
    FolderSlot source = settings->slot(SlotID::source1());
    source.ssh->user = QStringLiteral("nobody-here");
    settings->setSlot(source, SlotID::source1());
    SSHSourceRun::installInDeletePreview();
    runPreview();
    // A refused login still yields a result, which carries the reason.
    ASSERT_EQ(preview.results().size(), 1);
    EXPECT_EQ(preview.results().first().logSummary(),
              QStringLiteral("not checked — the station doesn’t accept the master key yet — use Change… ▾ "
                             "\"Computer over SSH (no mounting)…\""));
}

} // namespace
