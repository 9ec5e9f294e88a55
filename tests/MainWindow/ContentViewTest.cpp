// The full window driven headless over a live model: Backup Now runs a backup that the status area
// follows to its end, setup problems keep it from starting, the version text's taps switch test
// mode, Return presses Backup Now only outside text fields, and the tabs follow requests.
#include "WindowFixture.h"

#include "App/NotificationCenter.h"
#include "QuorCore/AppVersionInfo.h"
#include "UI/Admin/AdminUnlockSheet.h"
#include "UI/App/WindowShell.h"
#include "UI/Common/BusyStatusLine.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/HoverCircleButtonStyle.h"
#include "UI/Common/NumberField.h"
#include "UI/Common/PillTabs.h"
#include "UI/Common/RunProgressBar.h"
#include "UI/MainWindow/BackupButton.h"
#include "UI/MainWindow/MainTabView.h"
#include "UI/MainWindow/StatusArea.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <thread>

namespace {

// Adds to the shared window fixture a scripted backup source and shortcuts to the two widgets the
// tests read most. Each test fills the folder slots with presetSlots() and then calls build(),
// which gives it a live model and window. From there it clicks real widgets and reads the result
// from the model, the widgets and the captured log. Work that ends later is awaited with
// waitUntil(), and settle() lets the widgets catch up before they are read.
class ContentViewTest : public WindowFixture {
protected:
    // Sources that report some progress and then wait for the stop flag (10 s at most).
    void useWaitingSources() {
        // Stands in for the real copying, so the run's progress is known exactly and it lasts
        // until the test clicks Stop.
        runSource = [](const SourceWork &, const CopyRules &, CancelFlag &cancel,
                       const CopyEngine::Progress &progress, DryRunCollector *) {
            // The two ratios differ on purpose-built numbers: 4 of 10 files is 0.4, 426 of 1000
            // bytes is 0.426. A bar that followed files instead of bytes would show.
            TransferProgress value;
            value.phase = TransferProgress::Phase::copying;
            value.filesTotal = 10;
            value.filesDone = 4;
            value.bytesTotal = 1000;
            value.bytesDone = 426;
            // The callback may be empty, and calling an empty one would throw.
            if (progress)
                progress(value);
            // 1000 rounds of 10 ms bound the wait, so a stop that never arrives ends as a failed
            // expectation and not as a hang.
            for (int i = 0; i < 1000 && !cancel.isCancelled(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Taken from the flag and not set to true outright: a wait that ran out its rounds
            // reports an ordinary end, and the test's check for "— stopped" then fails.
            CopySummary summary;
            summary.cancelled = cancel.isCancelled();
            return summary;
        };
    }
    QString statusText() const { return content()->statusArea()->statusLine()->text(); }
    BackupButton *backup() const { return content()->backupButton(); }
};

TEST_F(ContentViewTest, backupNowRunsABackupThatTheStatusAreaFollowsToItsEnd) {
    // The source folder's own name matters: its files are looked for below under Archive/Capture,
    // not directly under Archive.
    const QString destination = makeFolder(QStringLiteral("Archive"));
    const QString source = makeFolder(QStringLiteral("Capture"));
    // Twenty files of 20000 bytes, each filled with a letter of its own ('a' for img_0, 't' for
    // img_19), so no two have the same content. The 20 comes back in the status text as "20
    // copied".
    for (int i = 0; i < 20; ++i)
        writeFile(source + QStringLiteral("/shoot/img_%1.jpg").arg(i), QByteArray(20000, char('a' + i % 26)));
    presetSlots(destination, source);
    build();

    EXPECT_EQ(backup()->text(), QStringLiteral("Backup Now"));
    EXPECT_TRUE(backup()->isEnabled());
    EXPECT_EQ(backup()->toolTip(), QStringLiteral("Back up all enabled sources now"));
    EXPECT_TRUE(content()->statusArea()->problemLines().isEmpty());
    // An empty fraction is how the bar says that it has no run to show; it is not the same as 0.
    EXPECT_FALSE(content()->statusArea()->progressBar()->fraction().has_value());
    grab(QStringLiteral("main-ready"));

    // The spy has to exist before the click, or a run that ends quickly could send its signal
    // unseen.
    QSignalSpy finished(model.get(), &AppModel::runFinished);
    QTest::mouseClick(backup(), Qt::LeftButton);
    // Nothing is awaited between the click and these checks, so the click itself must set the
    // running state, the button's text and the spinner.
    EXPECT_TRUE(model->isRunning());
    EXPECT_EQ(backup()->text(), QStringLiteral("Stop"));
    EXPECT_EQ(backup()->toolTip(), QStringLiteral("Stop after the file being copied now"));
    EXPECT_TRUE(content()->statusArea()->statusLine()->state().shown()) << "the spinner shows while it runs";
    EXPECT_FALSE(content()->statusArea()->statusLine()->state().check());
    EXPECT_EQ(content()->statusArea()->statusLine()->indicator()->property("symbol").toString(),
              QStringLiteral("progress.spinner"));

    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; })) << tree().toStdString();
    // The signal tells that the model is done; the widgets get a turn of the event loop before
    // their texts are read.
    settle();
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(backup()->text(), QStringLiteral("Backup Now"));
    // Only the start and the counts are compared, because what stands between them depends on when
    // the test runs.
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("Last backup "))) << statusText().toStdString();
    EXPECT_TRUE(statusText().contains(QStringLiteral("20 copied, 0 deleted"))) << statusText().toStdString();
    EXPECT_FALSE(content()->statusArea()->progressBar()->fraction().has_value())
        << "the bar goes with the run";
    // The success turns the indicator into the check mark.
    EXPECT_TRUE(content()->statusArea()->statusLine()->state().check());
    EXPECT_EQ(content()->statusArea()->statusLine()->indicator()->property("symbol").toString(),
              QStringLiteral("checkmark.circle.fill"));
    EXPECT_TRUE(QFile::exists(destination + QStringLiteral("/Capture/shoot/img_7.jpg")));
    grab(QStringLiteral("main-after-run"));
}

TEST_F(ContentViewTest, theProgressBarFollowsTheRunAndStopEndsIt) {
    // Set before build(), as the slots are, so the run started below uses the scripted source.
    useWaitingSources();
    presetSlots(makeFolder(QStringLiteral("Archive")), makeFolder(QStringLiteral("Capture")));
    build();
    RunProgressBar *bar = content()->statusArea()->progressBar();
    EXPECT_FALSE(bar->fraction().has_value());
    EXPECT_EQ(bar->height(), RunProgressBar::barHeight) << "the bar keeps its height when hidden";
    QSignalSpy finished(model.get(), &AppModel::runFinished);
    QTest::mouseClick(backup(), Qt::LeftButton);
    ASSERT_TRUE(model->isRunning());
    // The fraction stays empty after the click until the source's first progress report has
    // reached the bar.
    ASSERT_TRUE(waitUntil([&] { return bar->fraction().has_value(); }));
    // 426 of 1000 bytes. The spoken description cuts 42.6 down to 42; rounding to the nearest
    // would say 43.
    EXPECT_NEAR(*bar->fraction(), 0.426, 1e-9);
    EXPECT_EQ(bar->accessibleDescription(), QStringLiteral("42 percent"));
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("Main Images: "))) << statusText().toStdString();
    grab(QStringLiteral("main-running"));

    ASSERT_EQ(backup()->text(), QStringLiteral("Stop"));
    // The same button as before: while a run is on, a click on it asks for the stop.
    QTest::mouseClick(backup(), Qt::LeftButton);
    // Read straight after the click, before the run's end is awaited: the request is logged when
    // it is made, not when the source obeys it.
    EXPECT_TRUE(logs.messages(QStringLiteral("backup")).contains(QStringLiteral("stop requested")));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    settle();
    EXPECT_EQ(backup()->text(), QStringLiteral("Backup Now"));
    EXPECT_FALSE(bar->fraction().has_value());
    EXPECT_TRUE(statusText().contains(QStringLiteral("— stopped"))) << statusText().toStdString();
    EXPECT_FALSE(content()->statusArea()->statusLine()->state().check())
        << "a stopped run earns no check mark";
}

TEST_F(ContentViewTest, aSetupProblemDisablesBackupNowWithTheSentenceAsItsTooltip) {
    // Only the source lacks a folder, so exactly one problem is expected.
    presetSlots(makeFolder(QStringLiteral("Archive")), QString());
    build();
    const QString sentence = QStringLiteral("Choose a folder for Main Images.");
    EXPECT_EQ(content()->statusArea()->problemLines(), QStringList{sentence});
    // isVisibleTo() asks whether the line would show with the window, so a hidden line is told
    // apart from a window that is itself not on screen.
    EXPECT_FALSE(content()->statusArea()->statusLine()->isVisibleTo(window.get()))
        << "the problems take the status line's place";
    EXPECT_FALSE(backup()->isEnabled());
    EXPECT_EQ(backup()->toolTip(), sentence);
    EXPECT_TRUE(WidgetTree::findText(window.get(), sentence).widget);
    grab(QStringLiteral("main-setup-problem"));

    // Two problems: both listed, the first is the tooltip.
    FolderSlot second = FolderSlot::fresh(SlotID::source2());
    // A fresh slot has no folder yet, which makes it the second problem. The one for Main Images
    // stays first and so keeps the tooltip.
    model->settings().setSlot(second, SlotID::source2());
    settle();
    ASSERT_EQ(content()->statusArea()->problemLines().size(), 2);
    EXPECT_EQ(backup()->toolTip(), sentence);

    // A press by another way is refused by the model.
    model->startRun(RunTrigger::manual);
    // The disabled button is only the visible half of the rule; startRun() checks the setup
    // itself, so callers that bypass the button start nothing either.
    EXPECT_FALSE(model->isRunning());

    // Choosing the folder clears the problems at once.
    model->settings().removeSlot(SlotID::source2());
    // This is a copy; the new path takes effect only when setSlot() writes it back.
    FolderSlot source = model->settings().slot(SlotID::source1());
    source.path = makeFolder(QStringLiteral("Capture"));
    model->settings().setSlot(source, SlotID::source1());
    settle();
    EXPECT_TRUE(content()->statusArea()->problemLines().isEmpty());
    EXPECT_TRUE(backup()->isEnabled());
    EXPECT_TRUE(content()->statusArea()->statusLine()->isVisibleTo(window.get()));
}

TEST_F(ContentViewTest, staleAndStationLinesStandAboveTheStatus) {
    presetSlots(makeFolder(QStringLiteral("Archive")), makeFolder(QStringLiteral("Capture")));
    build();
    EXPECT_FALSE(content()->statusArea()->staleLine()->isVisibleTo(window.get()));
    // The warning is handed over as finished text, so the test needs no clock: the 30 hours are
    // just words that must appear unchanged.
    sending->setWarnings({QStringLiteral("Studio-2 has not checked in for 30 hours")});
    settle();
    EXPECT_EQ(content()->statusArea()->stationLines(),
              QStringList{QStringLiteral("Studio-2 has not checked in for 30 hours")});
    const WidgetNode line =
        WidgetTree::findText(window.get(), QStringLiteral("Studio-2 has not checked in for 30 hours"));
    ASSERT_TRUE(line.widget);
    // The explanation hangs on the row that holds the label, hence the parent widget.
    EXPECT_EQ(WidgetTree::shownToolTip(line.widget->parentWidget()), StatusArea::stationHelp);
    // Unlike a setup problem, a station's warning leaves the status line in its place.
    EXPECT_TRUE(content()->statusArea()->statusLine()->isVisibleTo(window.get()));
}

TEST_F(ContentViewTest, fiveTapsOnTheVersionTextToggleTestMode) {
    presetSlots(makeFolder(QStringLiteral("Archive")), makeFolder(QStringLiteral("Capture")));
    build();
    QLabel *version = content()->versionLabel();
    EXPECT_EQ(version->text(), AppVersionInfo::current().shownTitleLine());
    ASSERT_EQ(content()->tabBar()->pills().size(), 2);
    // Moves the test's clock on and then clicks, so the gaps between taps are exact and cost no
    // real waiting.
    const auto tap = [&](qint64 afterMs) {
        tapClock->set(tapClock->now().addMSecs(afterMs));
        QTest::mouseClick(version, Qt::LeftButton);
    };
    // Taps at 0.5, 1.0, 1.5 and 2.0 s on the test's clock; the fifth at 2.5 s comes 2 s after the
    // first, inside the three seconds allowed.
    for (int i = 0; i < 4; ++i)
        tap(500);
    EXPECT_FALSE(content()->showDiagnostics());
    tap(500);
    EXPECT_TRUE(content()->showDiagnostics());
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("showDiagnostics")));
    // Switching test mode on also opens its tab, and the choice is stored in the defaults.
    EXPECT_EQ(content()->tab(), ContentView::Tab::diagnostics);
    ASSERT_EQ(content()->tabBar()->pills().size(), 3);
    EXPECT_EQ(content()->tabBar()->pills().last()->text(), QStringLiteral("Diagnostics"));
    EXPECT_TRUE(content()->tabBar()->pills().last()->isChecked());
    EXPECT_TRUE(
        logs.messages(QStringLiteral("settings")).contains(QStringLiteral("test mode (Diagnostics) on")));
    settle();
    grab(QStringLiteral("diagnostics-tab"));

    // Taps spread over more than three seconds do not add up.
    tapClock->set(tapClock->now().addSecs(10));
    // The taps fall at 0, 800, 1600, 2400 and 3100 ms, so the fifth is 3.1 s after the first and
    // does not count as five. One more at 3400 ms is 2.6 s after the second, and the last five
    // then fit. The span slides with the taps; it does not start afresh after a miss.
    for (qint64 gap : {0, 800, 800, 800, 700})
        tap(gap);
    EXPECT_TRUE(content()->showDiagnostics());
    tap(300);
    EXPECT_FALSE(content()->showDiagnostics()) << "the sixth tap falls within 3 s of the second";
    // The Diagnostics pill goes away with test mode, so the window must leave that tab too.
    EXPECT_EQ(content()->tab(), ContentView::Tab::main);
    EXPECT_EQ(content()->tabBar()->pills().size(), 2);
    EXPECT_TRUE(
        logs.messages(QStringLiteral("settings")).contains(QStringLiteral("test mode (Diagnostics) off")));
}

// Taps closer than the double-click interval reach the label as double-clicks: every press counts,
// double-click presses included, whether the platform sends the second press as a double-click
// alone (widget events) or as a press followed by a double-click (the window system's own path).
TEST_F(ContentViewTest, fastTapsThatArriveAsDoubleClicksCountEveryPress) {
    presetSlots(makeFolder(QStringLiteral("Archive")), makeFolder(QStringLiteral("Capture")));
    build();
    QLabel *version = content()->versionLabel();
    // Five taps 150 ms apart span 600 ms, far inside the three seconds, so only the way presses
    // are counted can decide the result.
    const auto advance = [&] { tapClock->set(tapClock->now().addMSecs(150)); };

    // Widget events: press, release, double-click, release, … — five presses in all.
    for (int i = 0; i < 5; ++i) {
        advance();
        // Even rounds send a plain press, odd ones a double-click event, which gives press,
        // double, press, double, press.
        if (i % 2 == 0)
            QTest::mousePress(version, Qt::LeftButton);
        else
            QTest::mouseDClick(version, Qt::LeftButton);
        QTest::mouseRelease(version, Qt::LeftButton);
        // The early checks catch double counting: were a double-click worth two, the count would
        // go 1, 3, 4, 6 and test mode would switch on at the fourth tap.
        if (i < 4) {
            EXPECT_FALSE(content()->showDiagnostics()) << "tap " << i + 1;
        }
    }
    EXPECT_TRUE(content()->showDiagnostics()) << "two double-clicks and a click are five taps";

    // Through the window system: presses 50 ms apart become double-clicks there.
    tapClock->set(tapClock->now().addSecs(10));
    QWindow *handle = version->window()->windowHandle();
    ASSERT_TRUE(handle);
    // Events sent to the window handle take the window's coordinates, so the label's centre is
    // mapped to them first.
    const QPoint at = version->mapTo(version->window(), version->rect().center());
    for (int i = 0; i < 5; ++i) {
        advance();
        // The 50 ms are a real delay, short enough for the platform to pair the presses into
        // double-clicks. The tap count still goes by the test's clock, moved on by advance().
        QTest::mousePress(handle, Qt::LeftButton, {}, at, 50);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at, 50);
        QCoreApplication::processEvents();
        // Test mode is on from the first half, so here the first four taps must leave it on.
        if (i < 4) {
            EXPECT_TRUE(content()->showDiagnostics()) << "tap " << i + 1 << " counted twice";
        }
    }
    EXPECT_FALSE(content()->showDiagnostics()) << "five quick presses switch test mode off again";
}

TEST_F(ContentViewTest, theSelectionCapsuleSitsOnDiagnosticsWhenItAppears) {
    presetSlots(makeFolder(QStringLiteral("Archive")), makeFolder(QStringLiteral("Capture")));
    build();
    settle();
    PillTabs *tabs = content()->tabBar();
    for (int i = 0; i < 5; ++i) {
        tapClock->set(tapClock->now().addMSecs(300));
        QTest::mouseClick(content()->versionLabel(), Qt::LeftButton);
    }
    ASSERT_EQ(content()->tab(), ContentView::Tab::diagnostics);
    // Fetched only now, because the Diagnostics pill does not exist until test mode is on. A pill
    // is looked up by its tab's enum value, not by its text.
    PillTabButton *diagnostics = tabs->pill(int(ContentView::Tab::diagnostics));
    PillTabButton *main = tabs->pill(int(ContentView::Tab::main));
    ASSERT_TRUE(diagnostics && main);
    // No further click: the slide ends on the new pill by itself.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Both rectangles are read anew each round, since the layout may still move the pill
            // during the slide. The second condition makes sure the bar has grown enough to hold
            // the new pill, which a matching capsule alone would not show.
            return tabs->capsuleRect() == QRectF(diagnostics->geometry()) &&
                   tabs->rect().contains(diagnostics->geometry());
        },
        5000))
        << "capsule " << tabs->capsuleRect().x() << " pill " << diagnostics->geometry().x() << " bar "
        << tabs->width();
    EXPECT_TRUE(QRectF(tabs->rect()).contains(tabs->capsuleRect()));
    settle();
    grab(QStringLiteral("diagnostics-capsule"));

    // In the picture the capsule's fill lies under Diagnostics' left end and not under Main's.
    const QImage picture = tabs->grab().toImage();
    const double ratio = picture.devicePixelRatio();
    // Widget positions are scaled to the picture's pixels: at a ratio of 2, a pill at x = 100 is
    // sampled at (100 + 4) * 2 = 208. The point lies 4 in from the left edge at half height.
    const auto fillAt = [&](const QWidget *pill) {
        return picture.pixelColor(int((pill->x() + 4) * ratio),
                                  int((pill->y() + pill->height() / 2) * ratio));
    };
    const QColor fill = PillTabs::selectedFill(false);
    // The sum of the differences in red, green and blue, from 0 for equal colours to 765 for black
    // against white. Below 30 counts as the capsule's fill.
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    EXPECT_LT(distance(fillAt(diagnostics), fill), 30) << fillAt(diagnostics).name().toStdString();
    // What lies under Main has no fixed colour here, so it is only required to be further from the
    // fill than Diagnostics is.
    EXPECT_GT(distance(fillAt(main), fill), distance(fillAt(diagnostics), fill))
        << fillAt(main).name().toStdString();
}

TEST_F(ContentViewTest, whileLockedTheTapsAskForThePasswordFirst) {
    presetSlots(makeFolder(QStringLiteral("Archive")), makeFolder(QStringLiteral("Capture")));
    build();
    AdminLock &lock = AdminLock::shared();
    ASSERT_TRUE(lock.setPassword(QStringLiteral("studio42")));
    // Setting a password is followed by an explicit lock(), and the next check makes sure the taps
    // really meet a locked window.
    lock.lock(QStringLiteral("test"));
    ASSERT_TRUE(lock.isLocked());
    for (int i = 0; i < 5; ++i) {
        tapClock->set(tapClock->now().addMSecs(200));
        QTest::mouseClick(content()->versionLabel(), Qt::LeftButton);
    }
    // The five taps do count, but the switch is held back as the lock's after-unlock action while
    // the password is asked for.
    EXPECT_FALSE(content()->showDiagnostics());
    EXPECT_TRUE(lock.showingUnlock());
    EXPECT_TRUE(lock.hasAfterUnlock());
    settle();
    EXPECT_NE(AdminUnlockSheet::presented(), nullptr);
    // The right password runs the held action, so test mode comes on with no further tap.
    ASSERT_TRUE(lock.unlock(QStringLiteral("studio42")));
    settle();
    EXPECT_TRUE(content()->showDiagnostics());
    // Logged under "admin" when it comes through the unlock; without a lock the same message goes
    // to "settings".
    EXPECT_TRUE(
        logs.messages(QStringLiteral("admin")).contains(QStringLiteral("test mode (Diagnostics) on")));
}

TEST_F(ContentViewTest, returnPressesBackupNowOnlyOutsideTextFields) {
    presetSlots(makeFolder(QStringLiteral("Archive")), makeFolder(QStringLiteral("Capture")));
    build();
    auto *tab = qobject_cast<MainTabView *>(content()->tabContent());
    ASSERT_NE(tab, nullptr);
    NumberField *minutes = tab->minutesField();
    // A widget has the keyboard focus only in the active window, so without this the hasFocus()
    // check could fail.
    window->activateWindow();
    minutes->setFocus();
    ASSERT_TRUE(minutes->hasFocus());
    // Selected so that the typed digits replace the old number; 2000 is above the limit of 1440
    // minutes, which is one day.
    minutes->selectAll();
    QTest::keyClicks(minutes, QStringLiteral("2000"));
    QTest::keyClick(minutes, Qt::Key_Return);
    EXPECT_EQ(model->settings().backupAfterMinutes(), 1440) << "Return commits the field, clamped";
    EXPECT_EQ(minutes->text(), QStringLiteral("1440"));
    EXPECT_FALSE(model->isRunning()) << "and starts nothing";
    EXPECT_TRUE(minutes->hasFocus());

    minutes->clearFocus();
    QSignalSpy finished(model.get(), &AppModel::runFinished);
    QTest::keyClick(window.get(), Qt::Key_Return);
    // The source folder is empty and the run may be very short, so one that has already finished
    // counts as started too.
    EXPECT_TRUE(model->isRunning() || finished.count() == 1) << "outside a text field Return is Backup Now";
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    settle();
    // While Stop shows, Return presses nothing.
    ASSERT_TRUE(content()->handleReturn());
    ASSERT_TRUE(model->isRunning());
    // The result tells whether Return pressed Backup Now: true for the call that started this run,
    // false while the button reads Stop.
    EXPECT_FALSE(content()->handleReturn());
    EXPECT_TRUE(model->isRunning()) << "Return is no way to stop";
    // The second run must end by itself, which also shows that the refused Return did not disturb
    // it and leaves no run going when the test ends.
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }));
}

TEST_F(ContentViewTest, tabsBottomBarAndWindowFrame) {
    presetSlots(makeFolder(QStringLiteral("Archive")), makeFolder(QStringLiteral("Capture")));
    build();
    EXPECT_EQ(window->objectName(), QStringLiteral("main"));
    EXPECT_EQ(window->minimumSize(), QSize(660, 600));
    QStringList pills;
    for (PillTabButton *pill : content()->tabBar()->pills())
        pills << pill->text();
    EXPECT_EQ(pills, (QStringList{QStringLiteral("Main"), QStringLiteral("Advanced")}));

    QTest::mouseClick(content()->tabBar()->pill(int(ContentView::Tab::advanced)), Qt::LeftButton);
    EXPECT_EQ(content()->tab(), ContentView::Tab::advanced);
    EXPECT_EQ(content()->tabContent()->objectName(), QStringLiteral("advancedTab"));
    // The tab is read right after the post, so the request has to be carried out before post()
    // returns.
    NotificationCenter::defaultCenter().post(NotificationCenter::showMainTab);
    EXPECT_EQ(content()->tab(), ContentView::Tab::main);
    EXPECT_EQ(content()->tabContent()->objectName(), QStringLiteral("mainTab"));

    EXPECT_EQ(content()->quitButton()->text(), QStringLiteral("Quit"));
    EXPECT_EQ(content()->relaunchButton()->text(), QStringLiteral("Quit And Relaunch"));
    // A default button could take the Return key, which in this window belongs to Backup Now.
    EXPECT_FALSE(content()->quitButton()->isDefault());
    QTest::mouseClick(content()->quitButton(), Qt::LeftButton);
    // The services only count the calls, so a click on Quit or Quit And Relaunch does not end the
    // test program.
    EXPECT_EQ(quitCalls, 1);
    QTest::mouseClick(content()->relaunchButton(), Qt::LeftButton);
    EXPECT_EQ(relaunchCalls, 1);

    EXPECT_EQ(content()->panelSizeButton()->toolTip(), ContentView::panelSizeHelp);
    EXPECT_EQ(content()->panelSizeButton()->symbol(), QStringLiteral("arrow.down.right.and.arrow.up.left"));
    QTest::mouseClick(content()->panelSizeButton(), Qt::LeftButton, {}, QPoint(11, 11));
    EXPECT_EQ(shrinkCalls, 1);

    // Closing hides the window, logs it and quits nothing.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(logs.messages(QStringLiteral("app")).contains(QStringLiteral("✕ pressed (full window)")));
    // Still the one call from the click on Quit above; closing added none.
    EXPECT_EQ(quitCalls, 1);
}

TEST_F(ContentViewTest, theApplicationsWindowShellShowsThisContentForABackupStation) {
    presetSlots(makeFolder(QStringLiteral("Archive")), makeFolder(QStringLiteral("Capture")));
    build();
    AppRole::LaunchState state;
    state.launchRole = StationRole::backupStation;
    WindowShell shell(state, defaults);
    // The factory keeps a plain pointer to the fixture's model and a copy of the services. The
    // model outlives the shell, which is local to this test.
    AppModel *live = model.get();
    MainWindowServices shellServices = services;
    // The first factory builds the content for a Backup Station, the role set above; the second is
    // left empty because this launch does not need it. The content gets the parent it is given and
    // is owned by it.
    shell.setMainContents(
        {[live, shellServices](QWidget *parent) { return new ContentView(*live, shellServices, parent); },
         {}});
    auto *main = qobject_cast<MainWindow *>(shell.mainWindow(true));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->objectName(), QStringLiteral("main"));
    ASSERT_NE(main->content(), nullptr) << "the role's root holds the Backup Station's content";
    main->show();
    settle();
    // Read through the shell's own window: content() would give the one build() made, a second
    // view of the same model.
    EXPECT_EQ(main->content()->backupButton()->text(), QStringLiteral("Backup Now"));
    EXPECT_TRUE(WidgetTree::findText(main, QStringLiteral("Destination Backup Folder")).widget);
    // Return with no field focused reaches the window and presses Backup Now.
    QSignalSpy finished(model.get(), &AppModel::runFinished);
    QTest::keyClick(main, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
}

} // namespace
