// The Backup Station's panel over a real application model: headline, card faces, status list and
// action row in the states that matter, and the tray icon's right-click menu.
#include "MenuBarFixture.h"

#include "App/MenuBar/PanelTexts.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/FlipCard.h"
#include "UI/Common/HoverCircleButtonStyle.h"
#include "UI/Common/RevealFailedAlert.h"
#include "UI/Common/ScreenFit.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/History/ExpandableHistoryList.h"
#include "UI/MenuBar/MapStatusFlipButton.h"
#include "UI/MenuBar/MenuBarPanel.h"
#include "UI/MenuBar/MenuBarPanelSection.h"
#include "UI/MenuBar/NotSetUpFace.h"
#include "UI/MenuBar/PanelAttentionList.h"
#include "UI/MenuBar/PanelFolderRow.h"
#include "UI/MenuBar/SmallViewActions.h"
#include "UI/MenuBar/StationMapOrStatus.h"
#include "UI/MenuBar/StatusItemRightClick.h"
#include "UI/MenuBar/StatusPanelSections.h"
#include "UI/RecentRuns/RecentRunsPopover.h"

#include "ButtonGrab.h"
#include "EventLoopWait.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

namespace {

// Every test here calls makeModel() before makePanel(), because the panel is built over *model and
// a panel made first would dereference a null pointer.
class PanelView : public MenuBarFixture {
protected:
    // The panel is shown and pending events are handled before it is returned, so callers read a
    // laid-out panel. The caller owns it; as a local of the test body it is destroyed before the
    // fixture that holds the model it refers to.
    std::unique_ptr<StatusPanel> makePanel() {
        auto panel = std::make_unique<StatusPanel>(*model);
        panel->show();
        deliver();
        return panel;
    }
    // An empty result covers both a hidden subtitle and one without text. isVisibleTo() asks
    // whether the label would show if the panel did, so the answer does not depend on the state of
    // the panel's own window.
    static QString subtitle(StatusPanel &panel) {
        QLabel *label = panel.panel()->subtitleLabel();
        return label->isVisibleTo(&panel) ? label->text() : QString();
    }
    // Separators stay in the list as a dash rather than being skipped, so a position counted from
    // the end of the list matches the position in the menu.
    static QStringList actionTitles(QMenu &menu) {
        QStringList titles;
        for (QAction *action : menu.actions())
            titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return titles;
    }
};

TEST_F(PanelView, NotSetUpShowsTheSetUpFaceAndButton) {
    makeModel();
    auto panel = makePanel();
    EXPECT_EQ(panel->panel()->titleLabel()->text(), QStringLiteral("Kestrune"));
    // Only the leading letter is fixed, so the check holds whatever version text follows it.
    EXPECT_TRUE(panel->panel()->noteLabel()->text().startsWith(QStringLiteral("v")));
    EXPECT_EQ(subtitle(*panel), QStringLiteral("Not set up"));
    // The expected text comes from PanelTexts for the same setup state, so this checks which state
    // the panel picked and not the wording itself.
    EXPECT_EQ(panel->panel()->subtitleLabel()->toolTip(), PanelTexts::notSetUpText(SetupState::notSetUp));
    EXPECT_EQ(panel->panel()->header()->toolTip(), MenuBarPanel::dragHelp);
    EXPECT_TRUE(panel->card()->showsNotSetUp());
    EXPECT_TRUE(panel->actions()->setUpButton()->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->actions()->backupButton()->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->actions()->lockButton()->isVisibleTo(panel.get())) << "no admin password";
    EXPECT_EQ(panel->actions()->quitButton()->toolTip(), QStringLiteral("Quit Kestrune"));
    // The status face: no attention items for missing folders, the not-set-up note above.
    StatusPanelSections *sections = panel->card()->sections();
    EXPECT_TRUE(sections->attentionList()->items().isEmpty());
    EXPECT_TRUE(sections->notSetUpLabel()->isVisibleTo(sections));
    EXPECT_FALSE(sections->runningSection()->isVisibleTo(sections));
    EXPECT_FALSE(sections->stationsSection()->isVisibleTo(sections)) << "absent, not empty";
    EXPECT_EQ(sections->lastLine()->text(), QStringLiteral("no backup yet"));
    EXPECT_EQ(sections->nextLine()->text(), QStringLiteral("not scheduled"));
    EXPECT_TRUE(sections->backupsToolTip().startsWith(QStringLiteral("Next: not scheduled")));

    // "Set Up…" logs, tells the full window to show its Main tab and brings the full window.
    QTest::mouseClick(panel->actions()->setUpButton(), Qt::LeftButton);
    // The press travels through the event loop, so the log and the counter are read only after the
    // events are handled.
    deliver();
    EXPECT_TRUE(logs.messages(QStringLiteral("ui")).contains(QStringLiteral("Set Up… pressed (tray panel)")));
    // Exactly one request: a press handled twice would count 2 here.
    EXPECT_EQ(fullWindowShows, 1);

    // A destination alone already shows the map and Backup Now.
    setFolder(SlotID::destination(), folder(QStringLiteral("archive")));
    deliver();
    EXPECT_FALSE(panel->card()->showsNotSetUp());
    EXPECT_FALSE(panel->actions()->setUpButton()->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->actions()->backupButton()->isVisibleTo(panel.get()));
    // Shown but disabled: the destination is set, yet there is nothing to copy from. The tooltip
    // checked next carries that reason, with the state now noSource instead of notSetUp.
    EXPECT_FALSE(panel->actions()->backupButton()->isEnabled());
    EXPECT_EQ(panel->actions()->backupButton()->toolTip(), PanelTexts::notSetUpText(SetupState::noSource));
}

TEST_F(PanelView, BackupNowIsTheProminentActionAndStopIsPlain) {
    // With the gated runner the run stays open until openEverything(), which leaves time to look
    // at the Stop state. It is put in place before makeModel().
    gated = std::make_shared<GatedRunner>();
    makeModel();
    setUpFolders(1);
    auto panel = makePanel();
    QPushButton *backup = panel->actions()->backupButton();
    ASSERT_EQ(backup->text(), QStringLiteral("Backup Now"));
    EXPECT_TRUE(backup->isDefault());
    EXPECT_TRUE(backup->property("prominent").toBool());
    EventLoopWait::saveGrab(panel.get(), QStringLiteral("panel-backup-now"));
    // The two reference colors come from the live palettes instead of fixed values, so the
    // comparison follows whatever theme the test runs under.
    const QColor accent = backup->palette().color(QPalette::Highlight);
    const auto look = ButtonGrab::read(backup);
    ASSERT_TRUE(look);
    const QColor plainFill = panel->palette().color(QPalette::Button);
    // The fill only has to be nearer to the accent than to the plain button color. An exact match
    // would fail as soon as the style shades the fill a little.
    EXPECT_LT(ButtonGrab::distance(look->fill, accent), ButtonGrab::distance(look->fill, plainFill))
        << look->fill.name().toStdString();
    EXPECT_GE(look->leftMargin, 16);
    EXPECT_GE(look->rightMargin, 16);

    QTest::mouseClick(backup, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return model->isRunning(); }));
    deliver();
    ASSERT_EQ(backup->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(backup->isDefault());
    EXPECT_FALSE(backup->property("prominent").toBool());
    // The button is read again because the first reading holds the colors of Backup Now. The
    // reference colors stay the ones taken before the click, and the comparison is now the other
    // way round.
    const auto stop = ButtonGrab::read(backup);
    ASSERT_TRUE(stop);
    EXPECT_GT(ButtonGrab::distance(stop->fill, accent), ButtonGrab::distance(stop->fill, plainFill))
        << "a plain bordered button";
    // The same button now means Stop. It is pressed while the run is still held, so the request is
    // made before the gate opens and lets the run come to its end.
    QTest::mouseClick(backup, Qt::LeftButton);
    gated->openEverything();
    ASSERT_TRUE(runToEnd());
    deliver();
    EXPECT_TRUE(backup->property("prominent").toBool());
}

TEST_F(PanelView, RunningShowsProgressAndStop) {
    gated = std::make_shared<GatedRunner>();
    makeModel();
    setUpFolders(1);
    auto panel = makePanel();
    // A fully set up, idle panel has nothing to say in its subtitle; the helper returns an empty
    // string for a hidden label too.
    EXPECT_EQ(subtitle(*panel), QString());
    QPushButton *backup = panel->actions()->backupButton();
    EXPECT_EQ(backup->text(), QStringLiteral("Backup Now"));
    EXPECT_TRUE(backup->isEnabled());
    EXPECT_EQ(backup->toolTip(), QStringLiteral("Back up every switched-on source now"));

    QTest::mouseClick(backup, Qt::LeftButton);
    // The click only starts things off; the run is waited for, and deliver() then lets the panel
    // catch up before its texts are read.
    ASSERT_TRUE(waitFor([&] { return model->isRunning(); }));
    deliver();
    EXPECT_EQ(subtitle(*panel), QStringLiteral("Backing up…"));
    EXPECT_EQ(panel->panel()->subtitleLabel()->toolTip(), QString());
    EXPECT_EQ(backup->text(), QStringLiteral("Stop"));
    StatusPanelSections *sections = panel->card()->sections();
    EXPECT_TRUE(sections->runningSection()->isVisibleTo(sections));
    EXPECT_FALSE(sections->runningText()->text().isEmpty());

    // Turning the card logs the place.
    QTest::mouseClick(panel->actions()->flipButton(), Qt::LeftButton);
    // Both are read straight after the click with no wait, so the face counts as turned from the
    // start of the turn and not from the end of its animation.
    EXPECT_TRUE(panel->showingStatus());
    EXPECT_TRUE(panel->card()->flipped());
    EXPECT_EQ(panel->actions()->flipButton()->toolTip(), QStringLiteral("Turn back to the station map"));
    QTest::mouseClick(panel->actions()->flipButton(), Qt::LeftButton);
    // Only the last two entries are compared, so earlier lines such as the one for a button press
    // do not matter, while the order of the two flips does.
    EXPECT_EQ(logs.messages(QStringLiteral("ui")).mid(logs.messages(QStringLiteral("ui")).size() - 2),
              (QStringList{QStringLiteral("panel flipped to the status"),
                           QStringLiteral("panel flipped back to the station map")}));

    // The button still reads Stop here, so this click asks the run to end. The log line is checked
    // before the gate opens, which shows that the request does not wait for the run to finish.
    QTest::mouseClick(backup, Qt::LeftButton);
    EXPECT_TRUE(logs.messages(QStringLiteral("backup")).contains(QStringLiteral("stop requested")));
    gated->openEverything();
    ASSERT_TRUE(runToEnd());
    deliver();
    EXPECT_EQ(backup->text(), QStringLiteral("Backup Now"));
    EXPECT_FALSE(sections->runningSection()->isVisibleTo(sections));
}

// Hovering the flip button shows its tooltip on either face. The help event goes, as the
// application sends it, to whatever lies under the pointer (the tiny card inside the button).
TEST_F(PanelView, HoveringTheFlipButtonShowsItsTooltip) {
    makeModel();
    setUpFolders(1);
    auto panel = makePanel();
    panel->activateWindow();
    MapStatusFlipButton *flip = panel->actions()->flipButton();
    // An empty result means that no child lies under the button's center or that no tooltip came
    // up, and either one fails the comparison with the expected text.
    const auto hover = [&] {
        QToolTip::hideText();
        QWidget *window = flip->window();
        const QPoint inWindow = flip->mapTo(window, flip->rect().center());
        // childAt() returns the deepest visible child at the point, which may be a widget inside
        // the button and not the button itself.
        QWidget *under = window->childAt(inWindow);
        if (!under)
            return QString();
        // The event carries the point twice, in the receiver's own coordinates and on the screen.
        // When the receiver ignores it, Qt offers it to the parents in turn, so a child without a
        // tooltip of its own lets the button answer.
        QHelpEvent help(QEvent::ToolTip, under->mapFrom(window, inWindow), window->mapToGlobal(inWindow));
        QApplication::sendEvent(under, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(hover(), QStringLiteral("Turn over: every folder's status, last and next run"));
    QTest::mouseClick(flip, Qt::LeftButton);
    EXPECT_EQ(hover(), QStringLiteral("Turn back to the station map"));
    // The tooltip belongs to the whole application and not to this panel, so it is taken down
    // before the test ends.
    QToolTip::hideText();
}

TEST_F(PanelView, AllSourcesOffAndTheirCaption) {
    makeModel();
    setFolder(SlotID::destination(), folder(QStringLiteral("archive")));
    setFolder(SlotID::source1(), folder(QStringLiteral("s1")), false);
    // Both sources have a folder and are switched off: they still count toward the total, which
    // gives "0 of 2", but get no row.
    setFolder(SlotID::source2(), folder(QStringLiteral("s2")), false);
    auto panel = makePanel();
    StatusPanelSections *sections = panel->card()->sections();
    EXPECT_FALSE(sections->sourcesSection()->isBoxed());
    EXPECT_TRUE(sections->sourcesSection()->rows().isEmpty());
    // The count can be a null pointer, as the end of this test shows, so it is checked before use
    // and fetched anew after every change.
    ASSERT_TRUE(sections->sourcesCount());
    EXPECT_EQ(sections->sourcesCount()->text(), QStringLiteral("0 of 2 on"));
    EXPECT_EQ(sections->switchedOffCaption()->text(), QStringLiteral("Main Images and ForWeb are off"));
    EXPECT_TRUE(sections->switchedOffCaption()->isVisibleTo(sections));

    // One switched back on: boxed with its row, the count and the caption follow.
    setFolder(SlotID::source1(), folder(QStringLiteral("s1")), true);
    deliver();
    EXPECT_TRUE(sections->sourcesSection()->isBoxed());
    ASSERT_EQ(sections->sourceRows().size(), 1);
    EXPECT_EQ(sections->sourcesCount()->text(), QStringLiteral("1 of 2 on"));
    // The caption follows the number of names: two are joined with "and" and take "are", one alone
    // takes "is".
    EXPECT_EQ(sections->switchedOffCaption()->text(), QStringLiteral("ForWeb is off"));

    // None off: no count and no caption.
    setFolder(SlotID::source2(), folder(QStringLiteral("s2")), true);
    deliver();
    // The two go away in different ways: the count no longer exists, while the caption stays as a
    // hidden label. Code that reads the count must be ready for null.
    EXPECT_EQ(sections->sourcesCount(), nullptr);
    EXPECT_FALSE(sections->switchedOffCaption()->isVisibleTo(sections));
    EXPECT_EQ(sections->sourceRows().size(), 2);
}

TEST_F(PanelView, ProblemsShowInTheHeadlineListRowsAndDisk) {
    diskSpace = DiskSpace{0, 0};
    makeModel();
    setUpFolders(2);
    // Set up for longer than the stale threshold without a successful backup.
    model->settings().setSetUpSince(clock->now().addSecs(-100'000));
    // Both stamps move back by 100,000 seconds, about 27 hours and 47 minutes before the fixture's
    // clock.
    model->settings().setLastSuccessfulRun(clock->now().addSecs(-100'000));
    model->monitor().setStatus(
        SlotID::source2(), FolderMonitor::Status::unavailable(QStringLiteral("share not mounted — asleep")));
    // The health checks are run by hand, after the stamps and the folder status are in place, so
    // the test does not wait for a timer to notice them.
    model->health().tick();
    model->health().refreshDiskSpace();
    deliver();
    // This guards the "stale" entry looked for below: a failure here points at the model and not
    // at the panel.
    ASSERT_TRUE(model->health().staleText());
    auto panel = makePanel();

    EXPECT_EQ(subtitle(*panel), QStringLiteral("Needs attention"));
    EXPECT_EQ(panel->panel()->subtitleLabel()->palette().color(QPalette::WindowText), Tints::orange());
    StatusPanelSections *sections = panel->card()->sections();
    ASSERT_FALSE(sections->attentionList()->items().isEmpty());
    // Only the first entry is fixed: staleness leads the list, even with a source unreachable at
    // the same time. What follows it is left open.
    EXPECT_EQ(sections->attentionList()->items().first().id, QStringLiteral("stale"));
    EXPECT_EQ(panel->panel()->subtitleLabel()->toolTip().contains(QStringLiteral("Every switched-on folder")),
              true);

    // The row is found by its slot id and not by its position, so the order of the rows is free to
    // change.
    PanelFolderRow *broken = nullptr;
    for (PanelFolderRow *row : sections->sourceRows()) {
        if (row->id() == SlotID::source2())
            broken = row;
    }
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->symbol().name, QStringLiteral("xmark.circle.fill"));
    EXPECT_TRUE(broken->reasonLabel()->isVisibleTo(broken));
    // The row shows a short form, the tooltip the whole reason. From "share not mounted — asleep"
    // the row keeps the part before the dash with a capital letter.
    EXPECT_EQ(broken->reasonLabel()->text(), QStringLiteral("Share not mounted"));
    EXPECT_TRUE(broken->plainToolTip().contains(QStringLiteral("Not reachable: share not mounted — asleep")));

    // The disk reads 0 bytes in all: critical, in red.
    EXPECT_TRUE(sections->diskRow()->isVisibleTo(sections));
    EXPECT_EQ(sections->diskCaption()->palette().color(QPalette::WindowText), Tints::red());
    // Under it, what stations' replaced files take of that disk, and where they are.
    EXPECT_FALSE(sections->keptFilesLabel()->isVisibleTo(sections));
    // Sizes are written in decimal units: 18,000,000 bytes make 18 MB, where dividing by 1024
    // twice would give about 17.2.
    model->health().setKeptFiles({{QStringLiteral("/Backups/Shared/.kestrune-replaced"), 18'000'000}});
    deliver();
    EXPECT_TRUE(sections->keptFilesLabel()->isVisibleTo(sections));
    EXPECT_EQ(sections->keptFilesLabel()->text(),
              QStringLiteral("Files that sends replaced: 18 MB, kept in /Backups/Shared/.kestrune-replaced"));
    // An empty list hides the line altogether; it does not read as zero bytes.
    model->health().setKeptFiles({});
    deliver();
    EXPECT_FALSE(sections->keptFilesLabel()->isVisibleTo(sections));

    // Switched off, the unreachable folder is gray, "off", faded, with no reason.
    setFolder(SlotID::source2(), folder(QStringLiteral("s2")), false);
    deliver();
    setFolder(SlotID::source2(), folder(QStringLiteral("s2")), true);
    deliver();
    FolderSlot off = model->settings().slot(SlotID::source2());
    // The row is built while the slot is still switched on, then the slot changes underneath it.
    // This way refresh() has to carry it from the "on" look to the "off" look, not just draw it
    // right the first time.
    PanelFolderRow row(*model, SlotID::source2());
    off.enabled = false;
    model->settings().setSlot(off, SlotID::source2());
    row.refresh();
    EXPECT_EQ(row.symbol().name, QStringLiteral("minus.circle.fill"));
    EXPECT_EQ(row.placeLabel()->text(), QStringLiteral("off"));
    EXPECT_DOUBLE_EQ(row.shownOpacity(), 0.55);
    EXPECT_FALSE(row.reasonLabel()->isVisibleTo(&row));
    // The reason is dropped from the tooltip as well as from the row, so a folder that is off does
    // not look like a problem anywhere on its row.
    EXPECT_FALSE(row.plainToolTip().contains(QStringLiteral("Not reachable")));
}

TEST_F(PanelView, FolderRowsRevealCopyAndPulse) {
    gated = std::make_shared<GatedRunner>();
    makeModel();
    setUpFolders(1);
    PanelFolderRow destination(*model, SlotID::destination());
    EXPECT_EQ(destination.nameLabel()->text(), QStringLiteral("archive"));
    // The volume's name comes from a worker, a moment after the row asks.
    EXPECT_TRUE(settle([&] { return destination.volumeLabel()->text().startsWith(QStringLiteral("on ")); }))
        << destination.volumeLabel()->text().toStdString();
    // The destination tells where it is through its volume line, so the place label, which the
    // source below uses for "This computer", stays hidden.
    EXPECT_FALSE(destination.placeLabel()->isVisibleTo(&destination));

    PanelFolderRow source(*model, SlotID::source1());
    EXPECT_EQ(source.placeLabel()->text(), QStringLiteral("This computer"));
    model->monitor().setStatus(SlotID::source1(), FolderMonitor::Status::ok());
    // The symbol is read right after the status is set, with neither refresh() nor deliver() in
    // between.
    EXPECT_EQ(source.symbol().name, QStringLiteral("checkmark.circle.fill"));
    // The row stands alone without a layout, so it gets a size by hand; the click at (20, 10) has
    // to land inside it.
    source.resize(300, 40);
    source.show();
    QTest::mouseClick(&source, Qt::LeftButton, {}, QPoint(20, 10));
    // Comparing the whole list, not just looking for the folder, also shows that one click asks
    // for one folder only.
    EXPECT_EQ(revealer->shownFolders(), QStringList{folder(QStringLiteral("s1"))});

    // The menu is made without a parent, so nothing else would delete it and the test has to own
    // it.
    std::unique_ptr<QMenu> menu(source.makeContextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Copy Path"));
    menu->actions()[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), folder(QStringLiteral("s1")));
    // setUpFolders(1) leaves the second source without a folder. Its menu keeps the entry but
    // disables it, since there is no path to copy.
    PanelFolderRow unset(*model, SlotID::source2());
    std::unique_ptr<QMenu> unsetMenu(unset.makeContextMenu(nullptr));
    EXPECT_FALSE(unsetMenu->actions()[0]->isEnabled());

    // A busy source pulses while motion is on.
    model->startRun(RunTrigger::manual);
    ASSERT_TRUE(waitFor([&] { return model->isRunning(); }));
    // An empty progress value is enough: what makes a row busy is that its slot has an entry, not
    // the numbers in it. The destination gets none and so does not pulse.
    model->publishProgress(TransferProgress{}, SlotID::source1());
    ASSERT_TRUE(waitFor([&] { return source.isBusy(); }));
    EXPECT_TRUE(source.isPulsing());
    // True here stands for less motion, so the pulse stops while the run is still going on.
    motion->set(true);
    EXPECT_FALSE(source.isPulsing());
    EXPECT_FALSE(destination.isPulsing()) << "no progress entry of its own";
    gated->openEverything();
    ASSERT_TRUE(runToEnd());
}

// A window wider than the panel's body may grow (a tiling window manager's whole tile) shows the body
// in its middle, not in a column at its left.
TEST_F(PanelView, AWideWindowShowsTheBodyInItsMiddle) {
    makeModel();
    auto panel = makePanel();
    MenuBarPanel *chrome = panel->panel();
    // The same panel goes through both widths in turn, so the wide case also has to lay out again
    // from the narrow one.
    for (const double width : {340.0, 700.0}) {
        SCOPED_TRACE(width);
        chrome->setWidthOverride(width);
        deliver();
        QWidget *body = chrome->content()->parentWidget();
        const QRect place(body->mapTo(chrome, QPoint(0, 0)), body->size());
        // QRect::right() is the last column inside the rectangle, hence the extra 1. A body 600
        // wide at 50 in a panel 700 wide ends at 649, which leaves 700 - 649 - 1 = 50 on the
        // right. The 2 pixels of slack allow for a remainder that does not halve evenly.
        EXPECT_LE(std::abs(place.left() - (chrome->width() - place.right() - 1)), 2)
            << place.left() << " left of it, " << chrome->width() - place.right() - 1 << " right";
        EXPECT_LE(place.width(), int(PanelTexts::maxContentWidth));
    }
}

TEST_F(PanelView, PanelSizeWindowDifferences) {
    makeModel();
    PopOutStatusView view(*model);
    view.show();
    deliver();
    EXPECT_EQ(view.panel()->header()->toolTip(), QString()) << "no tear-off handle";
    // This view has no quit button at all, so the accessor returns null. Code shared with the tray
    // panel cannot count on one.
    EXPECT_EQ(view.actions()->quitButton(), nullptr);
    QTest::mouseClick(view.actions()->flipButton(), Qt::LeftButton);
    QTest::mouseClick(view.actions()->flipButton(), Qt::LeftButton);
    const QStringList ui = logs.messages(QStringLiteral("ui"));
    // The flips are logged as in the tray panel but under this window's own name, so the log tells
    // which of the two was turned.
    EXPECT_EQ(ui.mid(ui.size() - 2),
              (QStringList{QStringLiteral("panel-size window flipped to the status"),
                           QStringLiteral("panel-size window flipped back to the station map")}));

    // The lock: open shows the lock button; closed shows "Unlock…", which asks for the password.
    ASSERT_TRUE(AdminLock::shared().setPassword(QStringLiteral("secret")));
    deliver();
    // Setting a password does not close the lock by itself: the lock button is offered first, and
    // the click on it is what brings up "Unlock…".
    EXPECT_TRUE(view.actions()->lockButton()->isVisibleTo(&view));
    QTest::mouseClick(view.actions()->lockButton(), Qt::LeftButton);
    deliver();
    EXPECT_TRUE(view.actions()->unlockButton()->isVisibleTo(&view));
    EXPECT_EQ(view.panel()->headerButton()->toolTip(),
              QStringLiteral("Full size — needs the admin password"));
    QTest::mouseClick(view.actions()->unlockButton(), Qt::LeftButton);
    EXPECT_TRUE(logs.messages(QStringLiteral("app"))
                    .contains(QStringLiteral(
                        "full size asked for from the panel-size window — locked, password first")));
    // The request for full size is not dropped: the pop-out turns to its unlock step, and the lock
    // keeps an action to carry out once the password has been given.
    EXPECT_TRUE(StatusPopOut::shared().showingUnlock());
    EXPECT_TRUE(AdminLock::shared().hasAfterUnlock());
}

TEST_F(PanelView, RightClickMenuItemsAndStates) {
    gated = std::make_shared<GatedRunner>();
    makeModel();
    {
        QMenu menu;
        StatusItemRightClick::makeStatusItemMenu(menu);
        // A fresh setup: the problem first, Backup Now disabled, never Stop.
        QStringList titles = actionTitles(menu);
        // The first reason the model gives for refusing a run heads the menu, so the person sees
        // why Backup Now is disabled.
        EXPECT_EQ(titles.first(), model->refusalReasons().first());
        EXPECT_TRUE(titles.contains(QStringLiteral("Backup Now")));
        EXPECT_FALSE(titles.contains(QStringLiteral("Stop Backup")));
        for (QAction *action : menu.actions()) {
            if (action->text() == QStringLiteral("Backup Now")) {
                EXPECT_FALSE(action->isEnabled());
            }
            if (action->text() == QStringLiteral("Quit Kestrune")) {
                EXPECT_EQ(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
            }
        }
        EXPECT_EQ(titles.last(), QStringLiteral("Quit Kestrune"));
        // Counted from the end with separators included: Quit is last, one entry stands between,
        // and the window entry is third from the end.
        EXPECT_EQ(titles[titles.size() - 3], QStringLiteral("Show Kestrune Window"));
    }

    setUpFolders(1);
    FolderSlot ssh = FolderSlot::fresh(SlotID::source2());
    ssh.kind = FolderSlot::Kind::ssh;
    // Names under .invalid are reserved and do not resolve, so this host cannot turn out to be a
    // real machine on the network.
    ssh.ssh = SSHTarget{QStringLiteral("me"), QStringLiteral("studio-9.invalid"), std::nullopt,
                        QStringLiteral("Studio 9"), QStringLiteral("/Users/me/Pictures")};
    model->settings().setSlot(ssh, SlotID::source2());
    setFolder(SlotID::source3(), folder(QStringLiteral("s3")), false);
    model->monitor().setStatus(SlotID::source3(), FolderMonitor::Status::ok());
    deliver();
    model->startRun(RunTrigger::manual);
    ASSERT_TRUE(waitFor([&] { return model->isRunning(); }));

    // This is a second menu, built while the run is on, because the first one was filled for the
    // state before the setup.
    QMenu menu;
    StatusItemRightClick::makeStatusItemMenu(menu);
    const QList<QAction *> actions = menu.actions();
    // The status line heads the menu as plain information: it is disabled, so it cannot be chosen.
    EXPECT_EQ(actions[0]->text(), model->statusLine());
    EXPECT_FALSE(actions[0]->isEnabled());
    QAction *stop = nullptr;
    for (QAction *action : actions) {
        if (action->text() == QStringLiteral("Stop Backup"))
            stop = action;
        if (action->text() == model->folderMenuLine(SlotID::source2())) {
            EXPECT_FALSE(action->isEnabled()) << "an SSH folder elsewhere has no path here";
        }
        if (action->text() == model->folderMenuLine(SlotID::source3())) {
            EXPECT_TRUE(action->isEnabled()) << "switched off, still revealed";
        }
        if (action->text() == model->folderMenuLine(SlotID::source1())) {
            // The list of shown folders is cumulative, so the last entry is the one this click
            // added.
            action->trigger();
            EXPECT_EQ(revealer->shownFolders().last(), folder(QStringLiteral("s1")));
        }
    }
    ASSERT_TRUE(stop);
    EXPECT_TRUE(stop->isEnabled());
    stop->trigger();
    EXPECT_TRUE(logs.messages(QStringLiteral("backup")).contains(QStringLiteral("stop requested")));
    gated->openEverything();
    ASSERT_TRUE(runToEnd());

    // No model: an empty menu.
    model.reset();
    // The menu builder is handed only the menu and looks up the model itself, so it has to cope
    // with finding none. It then adds nothing, not even Quit.
    QMenu empty;
    StatusItemRightClick::makeStatusItemMenu(empty);
    EXPECT_TRUE(empty.actions().isEmpty());
}

// A folder line of the tray menu on a desktop without a file manager tells the person so.
TEST_F(PanelView, AFolderLineWithoutAFileManagerSaysSo) {
    makeModel();
    setUpFolders(1);
    deliver();
    revealer->setNoFileManager(true);
    QMenu menu;
    StatusItemRightClick::makeStatusItemMenu(menu);
    QAction *destination = nullptr;
    for (QAction *action : menu.actions())
        if (action->text() == model->folderMenuLine(SlotID::destination()))
            destination = action;
    ASSERT_TRUE(destination);
    destination->trigger();
    // The revealer is asked for the folder even though it cannot show it; the alert is the answer
    // to that failed attempt.
    EXPECT_EQ(revealer->shownFolders().value(0), model->settings().slot(SlotID::destination()).localPath());
    QMessageBox *alert = nullptr;
    // Nothing hands the alert back to the caller, so it is looked up by object name among the
    // top-level windows. trigger() has already returned while the alert is open, so the alert does
    // not block the code that raised it.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("revealFailedAlert") && top->isVisible())
            alert = qobject_cast<QMessageBox *>(top);
    ASSERT_TRUE(alert) << "the click answers with an alert, not only a log line";
    EXPECT_EQ(alert->windowTitle(), RevealFailedAlert::title);
    EXPECT_EQ(alert->text(),
              RevealFailedAlert::text(*model->settings().slot(SlotID::destination()).localPath()));
    EXPECT_EQ(alert->informativeText(), RevealFailedAlert::advice);
    // Closed before the second half, which fails if any visible window still carries this object
    // name.
    alert->close();

    // With a file manager the line only shows the folder.
    revealer->setNoFileManager(false);
    destination->trigger();
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->objectName() == QStringLiteral("revealFailedAlert") && top->isVisible());
}

// The tray icon's panel window, turned to its status face.
class PanelWindowView : public PanelView {
protected:
    // Returns null when any step fails, so callers assert on the result first. The flip button
    // toggles, so this counts on the window opening with its map face up. The turn has to finish
    // before anything is measured.
    StatusPanel *openStatusFace() {
        MenuBarEnvironment::shared().clickStatusButton();
        if (!panel || !panel->isVisible())
            return nullptr;
        auto *status = panel->findChild<StatusPanel *>();
        if (!status)
            return nullptr;
        QTest::mouseClick(status->actions()->flipButton(), Qt::LeftButton);
        if (!settle([&] { return !status->card()->isTurning(); }))
            return nullptr;
        deliver();
        return status;
    }
    // Screen coordinates let widgets of different windows be compared, such as the popover with
    // the action row of the panel.
    static QRect globalRect(const QWidget *widget) {
        return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
    }
    // Every section as tall as it asks, the lines of the Backups box apart, and the window no
    // taller than its content.
    void expectWhole(StatusPanel *status, const QString &state) {
        // The result is not checked here: the wait only gives the window time to reach the size it
        // asks for, and the comparison below reports if it never does.
        settle([&] { return panel->size() == panel->sizeHint(); }, 2000);
        deliver();
        StatusPanelSections *sections = status->card()->sections();
        EventLoopWait::saveGrab(panel, QStringLiteral("panel-status-") + state);
        const QImage picture = panel->grab().toImage();
        // A grab is measured in device pixels. At a ratio of 2, a panel 400 wide gives a picture
        // 800 wide, which is divided back to 400 before the comparison.
        EXPECT_EQ(picture.size() / picture.devicePixelRatio(), panel->size()) << state.toStdString();
        EXPECT_EQ(panel->size(), panel->sizeHint()) << state.toStdString();
        EXPECT_GE(sections->height(), sections->sizeHint().height()) << state.toStdString();
        // The sections differ in type, so each is cast to QWidget to fit into one list. Hidden
        // ones are skipped in the loop, since they take up no room in the layout.
        for (QWidget *section : {static_cast<QWidget *>(sections->destinationSection()),
                                 static_cast<QWidget *>(sections->sourcesSection()),
                                 static_cast<QWidget *>(sections->runningSection()),
                                 static_cast<QWidget *>(sections->backupsSection())}) {
            if (section->isVisibleTo(sections)) {
                EXPECT_GE(section->height(), section->sizeHint().height())
                    << state.toStdString() << " " << section->objectName().toStdString();
            }
        }
        EXPECT_FALSE(globalRect(sections->lastLine()).intersects(globalRect(sections->nextLine())))
            << state.toStdString();
        // Taking the first row requires a destination to be set, so every caller sets up its
        // folders before opening the face.
        const QRect folderRow = globalRect(sections->destinationSection()->rows().first());
        if (sections->diskRow()->isVisibleTo(sections)) {
            EXPECT_FALSE(folderRow.intersects(globalRect(sections->diskRow()))) << state.toStdString();
        }
        // The Next line is drawn where its label is: some of its pixels differ from the panel's
        // own background at its left edge.
        const QRect next(sections->nextLine()->mapTo(panel.data(), QPoint(0, 0)),
                         sections->nextLine()->size());
        const double ratio = picture.devicePixelRatio();
        // The background is sampled near the panel's left edge, at the same height as the Next
        // line. Positions are multiplied by the ratio because the picture holds device pixels.
        const QColor ground = picture.pixelColor(int(2 * ratio), int(next.center().y() * ratio));
        int inked = 0;
        // Walks along the middle of the label one logical pixel at a time; at a ratio of 2, x = 30
        // reads picture column 60. Text crossing that line gives differing pixels, while a label
        // that is clipped away or covered by plain background gives none.
        for (int x = next.left(); x < next.right(); ++x)
            inked += picture.pixelColor(int(x * ratio), int(next.center().y() * ratio)) != ground ? 1 : 0;
        EXPECT_GT(inked, 3) << state.toStdString();
    }
};

TEST_F(PanelWindowView, TheStatusFaceKeepsItsSectionsWholeInEveryState) {
    gated = std::make_shared<GatedRunner>();
    makeModel();
    setUpFolders(1);
    StatusPanel *status = openStatusFace();
    ASSERT_TRUE(status);
    StatusPanelSections *sections = status->card()->sections();
    expectWhole(status, QStringLiteral("idle"));
    // The idle height is the baseline for the running state, so it is taken only after
    // expectWhole() has waited for the window to settle.
    const int idleHeight = panel->height();

    QTest::mouseClick(status->actions()->backupButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return model->isRunning(); }));
    deliver();
    ASSERT_TRUE(sections->runningSection()->isVisibleTo(sections));
    expectWhole(status, QStringLiteral("running"));
    EXPECT_GT(panel->height(), idleHeight) << "the panel grows by the Backing up section";

    gated->openEverything();
    ASSERT_TRUE(runToEnd());
    deliver();
    expectWhole(status, QStringLiteral("after-run"));

    // The stamps go back only now, so that the first three states are measured without the stale
    // entry.
    model->settings().setSetUpSince(clock->now().addSecs(-100'000));
    model->settings().setLastSuccessfulRun(clock->now().addSecs(-100'000));
    model->health().tick();
    deliver();
    ASSERT_TRUE(model->health().staleText());
    // The sections are refreshed by hand, so the attention list is filled before the window is
    // measured with it.
    sections->refresh();
    ASSERT_FALSE(sections->attentionList()->items().isEmpty());
    expectWhole(status, QStringLiteral("attention"));
}

// Opening rows of Recent Backups makes the popover taller, not a scroll view with cut lines; with
// more open than the screen holds, it stops at the screen's edge and scrolls only up and down.
TEST_F(PanelWindowView, OpenedRecentBackupsGrowThePopoverWithinTheScreen) {
    makeModel();
    setUpFolders(1);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Eight runs with six sources each give 48 source lines once everything is open. The long
    // names and the long failure text of each third source also test that lines wrap instead of
    // running off sideways.
    for (int run = 0; run < 8; ++run) {
        QList<RunRecord::Source> sources;
        for (int i = 0; i < 6; ++i) {
            RunRecord::Source source;
            source.name = QStringLiteral("Camera folder %1 with a long name").arg(i + 1);
            source.copied = 12 + i;
            source.copiedBytes = 48200000;
            if (i == 2)
                source.failure =
                    QStringLiteral("share not mounted — station not answering (timed out after 10 s)");
            sources.append(source);
        }
        // Each run starts on an hour mark back from now and lasts 59 minutes. Run 0 goes from 3600
        // to 60 seconds ago and run 1 from 7200 to 3660, so the runs never overlap and each has
        // its own start time.
        model->health().recordRun(RunRecord::make(now.addSecs(-3600 * (run + 1)),
                                                  now.addSecs(-3600 * run - 60), QStringLiteral("schedule"),
                                                  false, sources));
    }
    StatusPanel *status = openStatusFace();
    ASSERT_TRUE(status);
    StatusPanelSections *sections = status->card()->sections();
    sections->openHistory();
    RecentRunsPopover *popover = sections->historyPopover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(settle([&] { return popover->isVisible(); }));
    deliver();
    const QRect area = ScreenFit::availableArea(popover);
    ASSERT_TRUE(area.isValid());
    // Taken with every row closed, as the height that the opened row has to exceed.
    const int closedHeight = popover->height();
    EXPECT_FALSE(popover->scrollArea()->verticalScrollBar()->isVisible());

    // The lambda runs at once, so the ids are a fixed copy, taken before any row is toggled. They
    // are written without braces, the form passed to toggle() below.
    const auto ids = [&] {
        QStringList out;
        for (const RunRecord &record : model->health().history().records())
            out << record.id.toString(QUuid::WithoutBraces);
        return out;
    }();
    popover->list()->toggle(ids.first());
    // Growing alone is not enough: the visible part must also be as tall as the list asks, or the
    // opened row would still be cut off inside a taller popover.
    ASSERT_TRUE(settle([&] {
        return popover->height() > closedHeight &&
               popover->scrollArea()->viewport()->height() >= popover->list()->sizeHint().height();
    })) << "one open row: taller";
    deliver();
    EXPECT_FALSE(popover->scrollArea()->verticalScrollBar()->isVisible()) << "room enough: no scroll bar";
    EXPECT_FALSE(popover->scrollArea()->horizontalScrollBar()->isVisible());
    EXPECT_GE(popover->scrollArea()->viewport()->height(), popover->list()->height());
    EXPECT_TRUE(area.contains(popover->frameGeometry())) << "still on its screen";
    // The condition is never true, so this waits out its full time and lets movement end before
    // the picture is saved.
    settle([] { return false; }, 600);
    EventLoopWait::saveGrab(popover, QStringLiteral("panel-recent-backups-open"));

    // The first id is left out because toggle() would close the row that is already open.
    for (const QString &id : ids.mid(1))
        popover->list()->toggle(id);
    settle([] { return false; }, 300);
    deliver();
    // Whether a vertical scroll bar shows now depends on the height of the screen, so only the
    // popover's place and the missing sideways bar are checked.
    EXPECT_TRUE(area.contains(popover->frameGeometry())) << "never past the screen's edge";
    EXPECT_FALSE(popover->scrollArea()->horizontalScrollBar()->isVisible()) << "no line is cut sideways";
}

TEST_F(PanelWindowView, RecentBackupsStandAboveTheNextLineAndTheActionRow) {
    makeModel();
    setUpFolders(1);
    StatusPanel *status = openStatusFace();
    ASSERT_TRUE(status);
    StatusPanelSections *sections = status->card()->sections();
    sections->openHistory();
    RecentRunsPopover *popover = sections->historyPopover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(settle([&] { return popover->isVisible(); }));
    deliver();

    // For a top-level window frameGeometry() is already in screen coordinates, so it can be
    // compared directly with the rectangles from globalRect().
    const QRect shown = popover->frameGeometry();
    EXPECT_FALSE(shown.intersects(globalRect(sections->nextLine())));
    EXPECT_FALSE(shown.intersects(globalRect(status->actions())));
    EXPECT_LE(shown.bottom(), globalRect(sections->backupsButton()).top())
        << "its arrow edge is at the bottom";

    // The screen as a person sees it, with and without the popover: where the Next line and the
    // action row are, the two pictures are the same.
    const QRect area = panel->screen()->geometry();
    // The panel is grabbed once and used in both pictures, so the popover is the only thing that
    // can make them differ.
    const QImage panelPicture = panel->grab().toImage().scaled(panel->size());
    const auto screen = [&](bool withPopover) {
        // The picture is put together on a black ground instead of being grabbed from the screen,
        // so other windows on the desktop have no effect on it.
        QImage picture(area.size(), QImage::Format_ARGB32);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        // Window positions count from the origin of the whole desktop, the picture from the corner
        // of this screen. With a screen starting at x = 1920, a panel at 2000 is drawn at 80.
        painter.drawImage(panel->pos() - area.topLeft(), panelPicture);
        if (withPopover)
            painter.drawImage(popover->pos() - area.topLeft(),
                              popover->grab().toImage().scaled(popover->size()));
        return picture;
    };
    const QImage withPopover = screen(true);
    const QImage without = screen(false);
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
    // Saving an image does not create missing folders, so the folder is made first; mkpath() also
    // succeeds when it already exists.
    QDir().mkpath(folder);
    withPopover.save(folder + QStringLiteral("/panel-recent-backups.png"));
    // Without this check the comparison below would pass just as well if the popover had not been
    // drawn at all.
    ASSERT_NE(withPopover, without) << "the popover is in the picture";
    for (const QRect &kept : {globalRect(sections->nextLine()), globalRect(status->actions())}) {
        // The kept areas are moved into the picture's own coordinates by the same offset used for
        // drawing; then each cut-out has to match pixel for pixel.
        const QRect there = kept.translated(-area.topLeft());
        EXPECT_EQ(withPopover.copy(there), without.copy(there));
    }
}

} // namespace
