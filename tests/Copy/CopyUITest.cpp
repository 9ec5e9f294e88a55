// The "What Would Be Deleted" window and the disk gauges, headless.
#include "CopyTestSupport.h"
#include "EventLoopWait.h"
#include "OnScreen.h"

#include "Copy/DeletePreview.h"
#include "UI/DeletePreview/DeletePreviewSections.h"
#include "UI/DeletePreview/DeletePreviewWindow.h"
#include "UI/DeletePreview/FilePreviewList.h"
#include "UI/DiskSpace/DiskSpaceGauge.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>

#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/FolderSlot.h"
#include "Settings/SlotLabels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The defaults give the expected texts round values: 1000 bytes read as "1 KB" and day 2 as "Jan
// 2, 2026". Noon UTC keeps that date the same in local time nearly everywhere.
DryRunEntry entry(const QString &rel, DryRunVerdict verdict, qint64 size = 1000, int day = 2) {
    return DryRunEntry{rel, size, QDateTime(QDate(2026, 1, day), QTime(12, 0), Qt::UTC), verdict};
}

// Tests of the texts and groups made from a preview result, and of the list that shows them.
// Results are built by hand, so no file is read.
class Sections : public ::testing::Test {
protected:
    // The dates and the thousands separators in the expected texts follow the default locale, so
    // it is set whatever the machine uses.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(Sections, OneFileToDeleteReadsSingular) {
    DeletePreview::SourceResult result{
        "Main Images", "/photos", {}, {entry("a.jpg", DryRunVerdict::wouldDelete)}};
    // One file is both the oldest and the newest, and both dates are still given. The "not older"
    // count stands even at 0, while other reasons for keeping a file are left out when nothing
    // falls under them.
    EXPECT_EQ(DeletePreviewSections::detailSummary(result, 14),
              "1 file would be deleted (1 KB), oldest Jan 2, 2026, newest Jan 2, 2026. Kept: 0 not older "
              "than 14 days.");
}

TEST_F(Sections, FullSentenceAndGroups) {
    // One entry for each verdict. The two that end in deletion add up to 3 KB and give the dates
    // Jan 3 and Jan 5; "unchanged" and "wouldCopy" together make the 2 not older than 14 days.
    QList<DryRunEntry> entries{entry("IMG_10.jpg", DryRunVerdict::wouldDelete, 1000, 5),
                               entry("IMG_9.jpg", DryRunVerdict::wouldCopyThenDelete, 2000, 3),
                               entry("kept.jpg", DryRunVerdict::unchanged),
                               entry("copy.jpg", DryRunVerdict::wouldCopy),
                               entry("newer.jpg", DryRunVerdict::keptBackupNewer),
                               entry("fresh.jpg", DryRunVerdict::tooNew)};
    DeletePreview::SourceResult result{"Main Images", "/photos", {}, entries};
    result.summary.errors = 2;
    result.summary.cancelled = true;
    EXPECT_EQ(
        DeletePreviewSections::detailSummary(result, 14),
        "2 files would be deleted (3 KB), oldest Jan 3, 2026, newest Jan 5, 2026. 1 of them only after being "
        "copied and checked first. Kept: 2 not older than 14 days, 1 with a newer backup copy, 1 too new to "
        "copy. 2 could not be read. CANCELLED — this list is incomplete.");

    const FilePreviewSection section = DeletePreviewSections::section(result, 0, 14, 1440);
    // The position comes before the name, so two sources with the same name still get different
    // ids. Group ids extend the section's id.
    EXPECT_EQ(section.id, "0-Main Images");
    EXPECT_EQ(section.title, "Main Images — /photos");
    // Six verdicts give four groups: the two kinds of deletion share the first, and an unchanged
    // file is only counted in the summary, with no row of its own.
    ASSERT_EQ(section.groups.size(), 4);
    EXPECT_EQ(section.groups[0].id, "0-Main Images-delete");
    EXPECT_EQ(section.groups[0].tint, QColor(Qt::red));
    ASSERT_EQ(section.groups[0].rows.size(), 2);
    EXPECT_EQ(section.groups[0].rows[0].path, "IMG_9.jpg") << "digits compare by value";
    EXPECT_EQ(section.groups[0].rows[0].note,
              QStringLiteral("no matching backup yet — copied and checked first, then deleted"));
    EXPECT_FALSE(section.groups[0].rows[1].note);
    EXPECT_EQ(section.groups[1].title, "Kept — the backup copy is newer");
    EXPECT_EQ(section.groups[2].title, "Would be copied, not deleted (not old enough)");
    EXPECT_EQ(section.groups[3].title, "Left alone — changed in the last 1,440 min");
    // Row ids run on from one group to the next instead of starting again, so an id names one row
    // in the whole section. The five rows are the six entries without kept.jpg.
    QList<int> ids;
    for (const FilePreviewGroup &group : section.groups)
        for (const FilePreviewRow &row : group.rows)
            ids << row.id;
    EXPECT_EQ(ids, QList<int>({1, 2, 3, 4, 5}));
}

// A photo old enough to go whose archive copy no longer holds its bytes is kept under that reason, not
// among those not old enough.
TEST_F(Sections, APhotoWhoseArchiveCopyChangedIsKeptUnderItsReason) {
    DryRunEntry differs = entry("changed copy.jpg", DryRunVerdict::wouldCopy);
    differs.archiveCopyDiffers = true;
    DeletePreview::SourceResult result{"Main Images",
                                       "/photos",
                                       {},
                                       {entry("gone.jpg", DryRunVerdict::wouldDelete), differs,
                                        entry("young.jpg", DryRunVerdict::wouldCopy)}};
    // Both kept files have the verdict wouldCopy. The flag takes the first out of the "not older"
    // count, which is therefore 1 and not 2, and gives it a part of its own at the end.
    EXPECT_EQ(DeletePreviewSections::detailSummary(result, 14),
              "1 file would be deleted (1 KB), oldest Jan 2, 2026, newest Jan 2, 2026. Kept: 1 not older "
              "than 14 days, 1 copied again: its archive copy no longer holds its bytes.");
    const FilePreviewSection section = DeletePreviewSections::section(result, 0, 14, 1440);
    ASSERT_EQ(section.groups.size(), 3);
    EXPECT_EQ(section.groups[1].title, "Kept and copied again — its archive copy no longer holds its bytes");
    ASSERT_EQ(section.groups[1].rows.size(), 1);
    EXPECT_EQ(section.groups[1].rows[0].path, "changed copy.jpg");
    EXPECT_EQ(section.groups[2].title, "Would be copied, not deleted (not old enough)");
    ASSERT_EQ(section.groups[2].rows.size(), 1);
    EXPECT_EQ(section.groups[2].rows[0].path, "young.jpg");

    // The explaining text uses the same words as the summary and the group heading, so a change of
    // wording has to be made in all three.
    EXPECT_TRUE(
        DeletePreview::archiveCopyDiffersText().contains("its archive copy no longer holds its bytes"));
}

TEST_F(Sections, NothingToDeleteKeepsTheEmptyDeleteGroupAndFailuresHaveNoGroups) {
    DeletePreview::SourceResult quiet{"Cam", "/c", {}, {entry("k.jpg", DryRunVerdict::unchanged)}};
    EXPECT_EQ(DeletePreviewSections::detailSummary(quiet, 14),
              "No files would be deleted. Kept: 1 not older than 14 days.");
    const FilePreviewSection section = DeletePreviewSections::section(quiet, 1, 14, 10);
    // The unchanged file makes no group. The delete group stays although it has no rows, which
    // lets the list say outright that nothing would go.
    ASSERT_EQ(section.groups.size(), 1);
    EXPECT_TRUE(section.groups[0].rows.isEmpty());

    DeletePreview::SourceResult failed{"Studio", "me@Studio:/P", {}, {}};
    // A failure stops the source from being judged at all, unlike single read errors, which leave
    // the counts and groups in place. The summary must then not claim that no files would be
    // deleted.
    failed.summary.failure = QStringLiteral("station not reachable (timeout)");
    const FilePreviewSection failedSection = DeletePreviewSections::section(failed, 2, 14, 10);
    EXPECT_EQ(failedSection.summary, "Not checked, so nothing here is known.");
    EXPECT_EQ(failedSection.error, QStringLiteral("station not reachable (timeout)"));
    EXPECT_TRUE(failedSection.groups.isEmpty());
}

TEST_F(Sections, AGroupShowsAtMostTheLimitAndSaysHowManyMore) {
    FilePreviewList list;
    FilePreviewSection section{"0-Cam", "Cam — /c", "s", std::nullopt, {}};
    FilePreviewGroup group{"0-Cam-delete", "Would be deleted from the source", Qt::red, {}, {}};
    // 3000 rows against a limit of 2000 leave 1000 over, so the group has 2000 file rows and one
    // closing line that gives the rest.
    for (int i = 0; i < 3000; ++i)
        group.rows.append(
            {i + 1, QStringLiteral("f%1.jpg").arg(i), QDateTime::currentDateTimeUtc(), 1, std::nullopt});
    section.groups.append(group);
    list.setShownPerGroup(2000);
    list.setContent({"t", "s", {section}, std::nullopt, true});
    // The first child of a source is its summary line, so its groups start at child 1.
    QTreeWidgetItem *groupItem = list.tree()->topLevelItem(0)->child(1);
    ASSERT_EQ(groupItem->childCount(), 2001);
    EXPECT_EQ(groupItem->child(2000)->text(0), "1,000 more — Save List… has them all");

    // The blanks around the filter text and its capital letter must not matter. f2990 to f2999 lie
    // beyond the 2000 rows shown before, so the filter has to search the whole group and not just
    // the visible part.
    list.setFilter("  F299 ");
    // Looked up again, because an item taken before the filter changed need not outlive the
    // change.
    groupItem = list.tree()->topLevelItem(0)->child(1);
    EXPECT_EQ(groupItem->childCount(), 11) << "f299 and f2990…f2999, ignoring case";
    // Rows the filter hides are no group with nothing in it.
    section.groups.first().emptyText = QStringLiteral("Nothing");
    list.setContent({"t", "s", {section}, std::nullopt, true});
    list.setFilter("no such name");
    EXPECT_EQ(list.tree()->topLevelItem(0)->child(1)->childCount(), 0);
}

// The list in a window of its ideal size, over what a real preview produces: paths that differ
// only in their numbers, dates, a summary longer than a line, and a source with nothing to delete.
TEST_F(Sections, EveryTextIsWholeOrLosesOnlyItsMiddle) {
    QList<DryRunEntry> entries;
    // Numbers 1 to 12 go to the delete group and the other 18 are unchanged. With the long path
    // added below, the delete group has the 13 rows that are asked for later.
    for (int i = 1; i <= 30; ++i)
        entries.append(entry(QStringLiteral("Session-Nov-Old/IMG_OLD_%1.jpg").arg(i, 4, 10, QLatin1Char('0')),
                             i <= 12 ? DryRunVerdict::wouldDelete : DryRunVerdict::unchanged, 51200, 17));
    entries.append(entry(QStringLiteral("A very long folder name that a camera made up/and another one below "
                                        "it/IMG_LONG_0042.jpg"),
                         DryRunVerdict::wouldCopyThenDelete, 4096, 18));
    DeletePreview::SourceResult busy{"Main Images", "/home/photo/Pictures/Capture", {}, entries};
    // The read errors add another sentence, which helps to make the summary longer than one line.
    busy.summary.errors = 3;
    DeletePreview::SourceResult quiet{"Cam", "/c", {}, {entry("k.jpg", DryRunVerdict::unchanged)}};

    FilePreviewList list;
    // The list is measured here at widths no screen of the test holds; where it goes is not the point.
    OnScreen::allowOffScreen(&list);
    list.resize(720, 560);
    list.setContent({DeletePreviewSections::title(14),
                     DeletePreviewSections::subtitle(14),
                     {DeletePreviewSections::section(busy, 0, 14, 1440),
                      DeletePreviewSections::section(quiet, 1, 14, 1440)},
                     std::nullopt,
                     true});
    list.show();
    // Rects and column widths mean something only once the shown list has been laid out.
    QApplication::processEvents();
    QTreeWidget *tree = list.tree();
    EXPECT_EQ(tree->textElideMode(), Qt::ElideMiddle);

    // The summary wraps inside its row: the rect it is given holds the whole sentence.
    QTreeWidgetItem *summary = tree->topLevelItem(0)->child(0);
    const QRect summaryRect = tree->visualItemRect(summary);
    const QFontMetrics metrics(tree->font());
    EXPECT_GT(metrics.horizontalAdvance(summary->text(0)), summaryRect.width()) << "longer than a line";
    // Measured 8 pixels narrower than the row, so the text wraps a little sooner and the demand is
    // slightly stricter. The height of 10000 is only ample room for the wrapped lines.
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, summaryRect.width() - 8, 10000), Qt::TextWordWrap, summary->text(0));
    EXPECT_GE(summaryRect.height(), needed.height()) << "no line of the summary is cut";

    // Dates, sizes and notes are never cut; the path column keeps room for a whole file name.
    QTreeWidgetItem *deleteGroup = tree->topLevelItem(0)->child(1);
    ASSERT_GE(deleteGroup->childCount(), 13);
    for (int i = 0; i < deleteGroup->childCount(); ++i) {
        QTreeWidgetItem *row = deleteGroup->child(i);
        // Only the path column may be shortened; the other two must fit their text in each row.
        for (int column = 1; column < 3; ++column)
            EXPECT_GE(tree->columnWidth(column), metrics.horizontalAdvance(row->text(column)))
                << row->text(column).toStdString();
        // The row's text may carry a note after a line break, so only the part before the break is
        // compared with the tooltip.
        EXPECT_EQ(row->toolTip(0), row->text(0).section(QLatin1Char('\n'), 0, 0))
            << "the whole path on hover";
    }
    // A note is a line of its own under the path, and its row is tall enough for both.
    QTreeWidgetItem *noted = deleteGroup->child(0);
    EXPECT_TRUE(noted->text(0).endsWith(
        QStringLiteral("\nno matching backup yet — copied and checked first, then deleted")));
    EXPECT_GE(tree->visualItemRect(noted).height(), 2 * metrics.height());
    EXPECT_GE(tree->columnWidth(0), metrics.horizontalAdvance(QStringLiteral(
                                        "no matching backup yet — copied and checked first, then deleted")));
    EXPECT_GE(tree->columnWidth(0),
              metrics.horizontalAdvance(QStringLiteral("Session-Nov-Old/IMG_OLD_0001.jpg")))
        << "a usual path is shown whole";
    // Cut, a long path keeps its end: the number that tells it apart.
    const QString longPath = deleteGroup->child(0)->text(0).section(QLatin1Char('\n'), 0, 0);
    // The painted text cannot be read back from the view, so the font metrics work out the cut, at
    // 30 pixels less than the column to stay on the strict side.
    EXPECT_TRUE(
        metrics.elidedText(longPath, Qt::ElideMiddle, tree->columnWidth(0) - 30).endsWith("0042.jpg"));

    // The source with nothing to delete keeps its group, but not in the warning red, and says that
    // nothing would be deleted rather than leaving its heading bare.
    QTreeWidgetItem *emptyGroup = tree->topLevelItem(1)->child(1);
    EXPECT_EQ(emptyGroup->text(0), "Would be deleted from the source");
    // The single child is the notice and not a file. It spans the columns, so it is not squeezed
    // into the width of the path column.
    ASSERT_EQ(emptyGroup->childCount(), 1);
    EXPECT_EQ(emptyGroup->child(0)->text(0), "Nothing — no file of this source would be deleted");
    EXPECT_TRUE(emptyGroup->child(0)->isFirstColumnSpanned());
    // Both groups have the same heading, so the colour alone must tell them apart: red belongs to
    // the one that really has files to delete.
    EXPECT_NE(emptyGroup->foreground(0).color(), QColor(Qt::red));
    EXPECT_EQ(deleteGroup->foreground(0).color(), QColor(Qt::red));

    // Narrower and wider: the summary's height follows the width.
    list.resize(2400, 560);
    QApplication::processEvents();
    EXPECT_LT(tree->visualItemRect(summary).height(), summaryRect.height());
    // Back to the first width, so that the saved picture shows the list at its usual size.
    list.resize(720, 560);
    QApplication::processEvents();
    EventLoopWait::saveGrab(&list, QStringLiteral("delete-preview-list"));
}

// Tests of the window itself, with real folders from the copy fixture. There is one current window
// for the whole process, so one that a failed test left open would be found by the next test.
class Window : public CopyFixture {
protected:
    void TearDown() override {
        if (auto *window = DeletePreviewWindow::current())
            window->close();
        // Lets the work that closing put in the event queue run before the fixture is taken down.
        QApplication::processEvents();
        CopyFixture::TearDown();
    }
};

// No preview is started here, so the number of days in the title is still 0 and there is no source
// to list or save.
TEST_F(Window, EmptyWindowOffersCloseButNoSaveAndClosingStopsARunningPreview) {
    DeletePreview preview;
    DeletePreviewWindow *window = DeletePreviewWindow::showWindow(preview);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "What Would Be Deleted");
    FilePreviewList *list = window->view()->list();
    EXPECT_EQ(list->titleLabel()->text(), "What “Delete after 0 days” would remove");
    // isHidden tells whether the button itself was hidden, whether or not the window is on screen
    // at the time.
    EXPECT_TRUE(list->saveButton()->isHidden());
    EXPECT_FALSE(list->closeButton()->isHidden());
    EXPECT_EQ(list->tree()->topLevelItemCount(), 0);
    EXPECT_EQ(DeletePreviewWindow::showWindow(preview), window) << "a second request brings the same window";

    list->closeButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(DeletePreviewWindow::current(), nullptr);
}

TEST_F(Window, ClosingWhileAPreviewRunsAsksItToStop) {
    DeletePreview preview;
    DeletePreviewWindow::install(preview);
    // Settings kept in memory leave the user's own stored settings untouched.
    auto defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"),
                                                   std::make_shared<MemoryDefaultsStorage>());
    SlotLabels labels(defaults);
    ArchiveSettings settings(defaults, nullptr, &labels);
    preview.setLabels(&labels);
    // This is a copy of the slot: the path reaches the settings only through setSlot.
    FolderSlot destination = settings.slot(SlotID::destination());
    destination.path = dst;
    settings.setSlot(destination, SlotID::destination());
    // Written by the work and polled by the loop below, possibly from different threads, hence
    // atomic.
    std::atomic<bool> started{false};
    // Stands in for the real comparison with work that waits to be cancelled. It gives up after
    // 2000 waits of 5 ms, about 10 seconds, so a cancel that never arrives fails the test instead
    // of hanging it.
    preview.setWorkList([&](const ArchiveSettings &, const QString &) {
        return QList<DeletePreview::Work>{
            {SlotID::source1(), [&](const CopyRules &, CancelFlag &cancel, DryRunCollector &) {
                 started = true;
                 for (int i = 0; i < 2000 && !cancel.isCancelled(); ++i)
                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                 CopySummary summary;
                 // Taken from the flag and not set to true, so the check at the end fails if the
                 // loop merely ran out.
                 summary.cancelled = cancel.isCancelled();
                 return summary;
             }}};
    });
    preview.start(settings);
    QElapsedTimer timer;
    timer.start();
    while (!started && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Closing before the work has begun would not show that a running one is stopped.
    ASSERT_TRUE(started);
    DeletePreviewWindow::current()->close();
    EXPECT_EQ(preview.progressText(), QStringLiteral("Cancelling…"));
    EXPECT_EQ(DeletePreviewWindow::current(), nullptr);

    preview.start(settings); // a new window shows the preview winding down; nothing new starts
    ASSERT_TRUE(DeletePreviewWindow::current());
    // The new window must take over the state the preview is already in, not only changes that
    // come after it opened.
    EXPECT_EQ(DeletePreviewWindow::current()->view()->list()->progressLabel()->text(),
              QStringLiteral("Cancelling…"));
    // The timer still counts from the first wait, so both waits share the 60 seconds.
    while (preview.isRunning() && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // One result shows that the second start added no work of its own.
    ASSERT_EQ(preview.results().size(), 1);
    EXPECT_TRUE(preview.results().first().summary.cancelled);
    DeletePreviewWindow::current()->close();
}

TEST_F(Window, ShowsResultsAsTheyArriveAndSavesThroughTheChosenFile) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    DeletePreview preview;
    DeletePreviewWindow::install(preview);
    writeFile(s("old.jpg"), "o", nowNs - 400 * nsPerDay);
    auto defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"),
                                                   std::make_shared<MemoryDefaultsStorage>());
    SlotLabels labels(defaults);
    ArchiveSettings settings(defaults, nullptr, &labels);
    preview.setLabels(&labels);
    FolderSlot destination = settings.slot(SlotID::destination());
    destination.path = dst;
    settings.setSlot(destination, SlotID::destination());
    FolderSlot source = settings.slot(SlotID::source1());
    source.path = src;
    // Only a source is switched on here; the destination gets just its path.
    source.enabled = true;
    settings.setSlot(source, SlotID::source1());

    preview.start(settings);
    DeletePreviewWindow *window = DeletePreviewWindow::current();
    ASSERT_TRUE(window);
    FilePreviewList *list = window->view()->list();
    // isVisibleTo asks whether the label would show if the list did, so the answer does not depend
    // on the window being on screen.
    EXPECT_TRUE(list->progressLabel()->isVisibleTo(list));
    QElapsedTimer timer;
    timer.start();
    while (preview.isRunning() && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(list->progressLabel()->isVisibleTo(list));
    ASSERT_EQ(list->tree()->topLevelItemCount(), 1);
    EXPECT_EQ(list->tree()->topLevelItem(0)->text(0), "Main Images — " + src);
    EXPECT_FALSE(list->saveButton()->isHidden());
    EXPECT_TRUE(list->saveButton()->isEnabled());

    const QString target = dir.filePath("saved.csv");
    QString proposed;
    // Takes the place of the file dialog, which would wait for a user. It keeps the proposed name
    // for the check and answers with a fixed path.
    window->view()->chooseFile = [&](const QString &name) -> std::optional<QString> {
        proposed = name;
        return target;
    };
    list->saveButton()->click();
    EXPECT_TRUE(proposed.startsWith("Kestrune would delete "));
    EXPECT_TRUE(readAll(target).startsWith("source,location,path,modified,size_bytes,verdict\n"));

    window->view()->chooseFile = [](const QString &) { return std::nullopt; };
    // The file of the first save has to go, or its presence would hide whether the cancelled one
    // wrote anything.
    QFile::remove(target);
    list->saveButton()->click();
    EXPECT_FALSE(exists(target)) << "a cancelled panel writes nothing";
}

TEST(Gauge, ColoursWeightAndFill) {
    // The limits are shares of free space: 4 of 100 is below 0.05 and critical, 10 lies between
    // the two limits and turns orange, and 50 is above both and looks normal.
    const DiskSpace::Thresholds watch{0.15, 0.05};
    DiskSpaceGauge gauge;
    gauge.setValues({4, 100}, std::nullopt, watch, DiskSpaceGauge::Style::compact);
    EXPECT_EQ(gauge.level(), DiskSpace::Level::critical);
    EXPECT_EQ(DiskSpaceGauge::fillColor(gauge.level(), gauge.palette()), QColor(255, 59, 48));
    EXPECT_GE(gauge.textLabel()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(gauge.toolTip(), gauge.caption());

    gauge.setValues({10, 100}, std::nullopt, watch, DiskSpaceGauge::Style::compact);
    EXPECT_EQ(DiskSpaceGauge::levelColor(gauge.level(), gauge.palette()), QColor(255, 149, 0));
    gauge.setValues({50, 100}, std::nullopt, watch, DiskSpaceGauge::Style::compact);
    EXPECT_EQ(gauge.textLabel()->font().weight(), QFont::Normal);
    EXPECT_NEAR(DiskSpaceGauge::fillColor(gauge.level(), gauge.palette()).alphaF(), 0.75, 0.01);

    // The bar shows used space while the first value is the free space: 99 free of 100 leaves 1
    // used, which is 1.2 of 120 points and is raised to 3.
    EXPECT_DOUBLE_EQ(DiskSpaceGauge::fillWidth({99, 100}, 120), 3.0) << "never under 3 points";
    EXPECT_DOUBLE_EQ(DiskSpaceGauge::fillWidth({50, 100}, 120), 60.0);
    EXPECT_DOUBLE_EQ(DiskSpaceGauge::fillWidth({0, 0}, 120), 120.0) << "an unknown total draws a full bar";

    gauge.setValues({50, 100}, std::nullopt, watch, DiskSpaceGauge::Style::bar);
    EXPECT_EQ(gauge.accessibleName(), "Disk: " + gauge.caption());
    EXPECT_FALSE(gauge.caption().contains(" · "));
    // The forecast joins the caption only when a number of days is given; the call before passed
    // none, so its caption has no dot.
    gauge.setValues({50, 100}, 3.0, watch, DiskSpaceGauge::Style::fullBar);
    EXPECT_EQ(gauge.toolTip(), gauge.caption());
    EXPECT_TRUE(gauge.caption().endsWith(" · about 3 days left"));
}

TEST(Gauge, ALongCaptionIsCutOnOneLine) {
    DiskSpaceGauge gauge;
    gauge.resize(200, 20);
    // About 12 percent free and 400 days left make a caption far too long for 200 pixels.
    gauge.setValues({123'456'789'012, 999'000'000'000}, 400.0, {0.15, 0.05}, DiskSpaceGauge::Style::bar);
    gauge.show();
    QApplication::processEvents();
    // Paints at once, so the label has been fitted to its width before its text is read.
    gauge.repaint();
    EXPECT_TRUE(gauge.textLabel()->text().endsWith(QStringLiteral("…")));
    EXPECT_FALSE(gauge.textLabel()->wordWrap());
}

} // namespace
