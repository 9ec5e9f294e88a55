/*
 * Checks the small remote station panel in its two forms, inside the tray panel and as a
 * panel-size window, by driving the real widgets against the fixture's model, engine and services.
 * A test first brings the model to a state with build(), and where needed pair() and
 * addStoredFolder(), then calls show() to construct the view from it. After that it changes the
 * model or clicks buttons, lets the event loop settle, and reads back label texts, tooltips, log
 * lines and the fixture's call counters. Values placed in the services, such as the tear-off
 * callbacks, have to be there before show(), because the view receives the services at
 * construction. The admin lock is reached through AdminLock::shared(), outside the view, so the
 * lock tests change it there and watch the panel follow.
 */
#include "RemoteWindowFixture.h"

#include "EventLoopWait.h"
#include "Platform/FakeMotionPreference.h"
#include "UI/Admin/AdminUnlockSheet.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/FlipCard.h"
#include "UI/Common/HoverCircleButtonStyle.h"
#include "UI/Common/LineLimitedLabel.h"
#include "UI/Common/RunProgressBar.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/FlowMap/TransferFlowMapView.h"
#include "UI/MenuBar/MapStatusFlipButton.h"
#include "UI/MenuBar/MenuBarPanel.h"
#include "UI/MenuBar/MenuBarPanelSection.h"
#include "UI/RemoteStation/PanelRemoteSendButton.h"
#include "UI/RemoteStation/RemoteFolderPanelRow.h"
#include "UI/RemoteStation/RemoteStationPanelActions.h"
#include "UI/RemoteStation/RemoteStationPanelSections.h"
#include "UI/RemoteStation/RemoteStationPanelView.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using Phase = RemoteStationModel::Phase;
using Link = RemoteStationModel::Link;

// Holds one view at a time for the tests below. The accessors go through that view, so they may be
// used only after show(), and widgets obtained from them belong to the view that was current at
// the time.
class Panel : public RemoteWindowFixture {
protected:
    void SetUp() override {
        RemoteWindowFixture::SetUp();
        // A new motion preference for each test, so reduced motion switched on in one test does
        // not reach the next.
        motion = std::make_shared<FakeMotionPreference>();
    }
    void TearDown() override {
        // The view was built from the fixture's model and services, so it is destroyed before the
        // fixture's own teardown runs.
        view.reset();
        RemoteWindowFixture::TearDown();
    }
    // The flag picks the variant: true for the tray panel, false for the panel-size window.
    // Calling it again in the same test replaces the earlier view, which is destroyed once the new
    // one has been constructed.
    void show(bool inPanel) {
        // The map gets the test's motion, defaults and clock through the services, so these
        // assignments must come before the view is constructed.
        services.map.motion = motion;
        services.map.defaults = defaults;
        services.map.clock = clock;
        view = std::make_unique<RemoteStationPanelView>(*model, services, inPanel);
        view->show();
        settle();
    }
    RemoteStationPanelSections *sections() const { return view->sections(); }
    RemoteStationPanelActions *actions() const { return view->actions(); }

    std::shared_ptr<FakeMotionPreference> motion;
    std::unique_ptr<RemoteStationPanelView> view;
};

TEST_F(Panel, ANewStationInTheTrayPanel) {
    // No pair() follows, so the station has no Backup Station and no folders. The placeholder, the
    // warning, the empty folder list and the disabled send button expected below all rest on that.
    build();
    show(true);
    MenuBarPanel *panel = view->panel();
    EXPECT_EQ(panel->titleLabel()->text(), "Kestrune");
    // Only the start is compared, because the rest of the note is the version, which changes from
    // build to build.
    EXPECT_TRUE(panel->noteLabel()->text().startsWith("Remote Station · v"));
    EXPECT_EQ(panel->subtitleLabel()->text(), "Needs attention");
    EXPECT_EQ(WidgetTree::shownToolTip(panel->subtitleLabel()),
              "No Backup Station chosen yet — Send To ▸ Set Up…");
    ASSERT_NE(panel->headerButton(), nullptr);
    EXPECT_EQ(panel->headerButton()->symbol(), RemoteStationPanelView::fullSizeSymbol);
    EXPECT_EQ(panel->header()->toolTip(), QString()) << "no tear-off without the pop-out controller";

    // The front: this station's small map, whose destination is still to be chosen, and where.
    EXPECT_FALSE(view->showingStatus());
    const TransferFlowMap &map = view->map()->map();
    EXPECT_TRUE(map.server().placeholder);
    EXPECT_EQ(map.server().name, "No Backup Station chosen yet");
    EXPECT_EQ(map.server().caption, std::optional<QString>("Send To ▸ Set Up…"));
    EXPECT_EQ(map.server().role, std::optional<QString>("DESTINATION"));
    // An assertion rather than an expectation, since the lines after it index the first station
    // and an empty list would make that invalid.
    ASSERT_EQ(map.stations().size(), 1);
    EXPECT_EQ(map.stations()[0].name, "Studio Mac");
    EXPECT_EQ(map.stations()[0].way, FlowStation::Way::sends);
    EXPECT_FALSE(map.stations()[0].busy);

    // The back.
    actions()->flipButton()->click();
    settle();
    EXPECT_TRUE(view->showingStatus());
    EXPECT_TRUE(view->card()->flipped());
    EXPECT_TRUE(logs.messages("ui").contains("remote station panel flipped to the status"));
    // isHidden() reports only whether the widget itself was hidden, whereas isVisible() also
    // depends on its parents. The row's own state can therefore be checked apart from the state of
    // the card around it.
    EXPECT_FALSE(sections()->warningRow()->isHidden());
    EXPECT_EQ(sections()->warningLabel()->text(), "No Backup Station chosen yet — Send To ▸ Set Up…");
    EXPECT_EQ(sections()->backupStationName()->text(), "No Backup Station");
    EXPECT_EQ(sections()->backupStationHost()->text(), "");
    EXPECT_EQ(WidgetTree::shownToolTip(sections()->sendingToLine()), "No Backup Station chosen yet");
    ASSERT_NE(sections()->noFoldersLabel(), nullptr);
    EXPECT_EQ(sections()->noFoldersLabel()->text(), RemoteStationPanelSections::noFoldersText);
    EXPECT_TRUE(sections()->folderRows().isEmpty());
    EXPECT_TRUE(sections()->sendingSection()->isHidden());
    EXPECT_EQ(sections()->lastNextLabel()->text(), "Nothing sent yet · Next: not scheduled");
    EXPECT_EQ(WidgetTree::shownToolTip(sections()->lastNextLabel()), "Nothing sent yet");

    EXPECT_FALSE(actions()->lockButton()->isVisible()) << "no password, no lock";
    EXPECT_FALSE(actions()->unlockButton()->isVisible());
    EXPECT_EQ(actions()->sendButton()->text(), "Send Now");
    EXPECT_FALSE(actions()->sendButton()->isEnabled());
    ASSERT_NE(actions()->quitButton(), nullptr);
    EXPECT_EQ(actions()->quitButton()->shortcut(), QKeySequence("Ctrl+Q"));
    actions()->quitButton()->click();
    // The fixture counts the request, so the click can be tested without ending the test program.
    EXPECT_EQ(quitCalls, 1);

    panel->headerButton()->click();
    EXPECT_EQ(growCalls, 1);
    EXPECT_TRUE(logs.messages("app").contains("full size asked for from the remote station tray panel"));
    // The second click on the same button turns the card the other way, which the different log
    // line confirms.
    actions()->flipButton()->click();
    EXPECT_TRUE(logs.messages("ui").contains("remote station panel flipped back to the station map"));
    grab(view.get(), "remote-panel-new");
}

// Runs the same geometry checks on two headers: the view's own, and a hand-built panel with a
// longer note. The second must solve the lack of room by moving the subtitle, not by shortening
// the note or letting texts overlap.
TEST_F(Panel, TheWholeTitleNoteStaysBesideNeedsAttention) {
    build();
    show(true);
    // The panel as the station shows it, and the same header with a build number as long as a
    // release's, which leaves no room for the subtitle beside the note.
    MenuBarPanel::Config config;
    config.title = view->panel()->titleLabel()->text();
    config.titleNote = QStringLiteral("Remote Station · v10.12.3 (2026121704)");
    config.width = 340;
    config.headerButton =
        MenuBarPanel::HeaderButton{RemoteStationPanelView::fullSizeSymbol, "Full size", [] {}};
    MenuBarPanel longNote(config, new QWidget, new QWidget);
    // The subtitle is copied from the real view, so both headers carry the same words and the loop
    // can hold them to the same expectations.
    longNote.setSubtitle(view->panel()->subtitleLabel()->text(), PanelTint::orange, std::nullopt);
    longNote.show();
    settle();
    EventLoopWait::saveGrab(view.get(), QStringLiteral("remote-panel-title"));
    EventLoopWait::saveGrab(&longNote, QStringLiteral("remote-panel-title-long-note"));

    for (MenuBarPanel *panel : {view->panel(), &longNote}) {
        ASSERT_TRUE(panel->subtitleLabel()->isVisibleTo(panel));
        ASSERT_EQ(panel->subtitleLabel()->text(), "Needs attention");
        auto *note = qobject_cast<ElidedLabel *>(panel->noteLabel());
        ASSERT_TRUE(note);
        // The label can shorten its text, so the drawn text is compared with the full one.
        // Equality means that no part was replaced by an ellipsis.
        EXPECT_EQ(note->shownText(), note->text()) << note->shownText().toStdString();
        EXPECT_GE(note->width(), note->sizeHint().width());
        const auto rectIn = [&](const QWidget *widget) {
            // Positions are mapped into the panel's coordinates before they are compared, because
            // a widget's own geometry is relative to its direct parent.
            return QRect(widget->mapTo(panel, QPoint(0, 0)), widget->size());
        };
        const QRect title = rectIn(panel->titleLabel());
        const QRect shownNote = rectIn(note);
        const QRect subtitle = rectIn(panel->subtitleLabel());
        EXPECT_FALSE(title.intersects(shownNote));
        EXPECT_FALSE(subtitle.intersects(title));
        EXPECT_FALSE(subtitle.intersects(shownNote));
        EXPECT_LE(shownNote.right(), rectIn(panel->headerButton()).left()) << "clear of the full-size button";
        EXPECT_LE(subtitle.right(), rectIn(panel->headerButton()).left());

        // "Needs attention" is drawn in orange in the picture.
        const QImage picture = panel->grab().toImage();
        // The grabbed image may have more pixels than the widget has logical units. At a ratio of
        // 2, the logical point (50, 10) is read from image pixel (100, 20); without the factor the
        // loop would sample the wrong area on such a screen.
        const double ratio = picture.devicePixelRatio();
        int orange = 0;
        // QRect::bottom() and right() are the last row and column inside the rectangle, hence the
        // inclusive comparisons.
        for (int y = subtitle.top(); y <= subtitle.bottom(); ++y)
            for (int x = subtitle.left(); x <= subtitle.right(); ++x) {
                const QColor c = picture.pixelColor(int(x * ratio), int(y * ratio));
                // Adds 1 for a pixel that is strongly red, medium green and low in blue. For
                // example (255, 149, 0) counts, while (255, 59, 48) has too little green and (255,
                // 204, 0) too much. Greys fail because their three channels are equal and cannot
                // be above 180 and below 90 together.
                orange += c.red() > 180 && c.green() > 80 && c.green() < 190 && c.blue() < 90 ? 1 : 0;
            }
        // A low threshold is enough: text covers only part of its rectangle, and smoothed edges
        // blend with the background and fall outside the colour range.
        EXPECT_GT(orange, 5);
    }
    // The long note puts the subtitle on a line of its own, at the trailing end; without a
    // subtitle the header is one line again.
    EXPECT_GT(longNote.subtitleLabel()->y(), longNote.titleLabel()->y());
    const int twoLines = longNote.header()->sizeHint().height();
    // This config names no widestSubtitle, so the header keeps no line free and shrinks once the
    // subtitle is gone. The next test covers the opposite case.
    longNote.setSubtitle(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_LT(longNote.header()->sizeHint().height(), twoLines);
}

// "Needs attention" coming and going leaves the panel's height alone in both small windows: the
// header keeps its line for it, so the panel-size window does not jump.
TEST_F(Panel, NeedsAttentionLeavesTheHeightAlone) {
    build();
    pair();
    addStoredFolder("/Users/me/Raw");
    // Paired, with a folder and online, the station has nothing to report. Each pass of the loop
    // needs this quiet state at its start to measure the height without the subtitle.
    model->setLink(Link::online());
    for (const bool inPanel : {true, false}) {
        SCOPED_TRACE(inPanel ? "the tray panel" : "the panel-size window");
        show(inPanel);
        ASSERT_FALSE(view->panel()->subtitleLabel()->isVisibleTo(view.get()));
        // Measured before the link fails. The header is recorded separately, so a change there is
        // seen even if another part of the panel made up for it.
        const int quiet = view->sizeHint().height();
        const int header = view->panel()->header()->sizeHint().height();
        model->setLink(Link::offline("port 22 not answering"));
        settle();
        ASSERT_TRUE(view->panel()->subtitleLabel()->isVisibleTo(view.get()));
        EXPECT_EQ(view->panel()->subtitleLabel()->text(), "Needs attention");
        EXPECT_EQ(view->panel()->header()->sizeHint().height(), header);
        EXPECT_EQ(view->sizeHint().height(), quiet);
        // Going back online checks the return to the old height and also restores the quiet state
        // for the second variant.
        model->setLink(Link::online());
        settle();
        EXPECT_EQ(view->sizeHint().height(), quiet);
    }
    // A note as long as a release's leaves no room beside it: the header keeps the second line for
    // "Needs attention" while it is not shown.
    MenuBarPanel::Config config;
    config.title = view->panel()->titleLabel()->text();
    config.titleNote = QStringLiteral("Remote Station · v10.12.3 (2026121704)");
    config.width = 340;
    // This is the text the header reserves room for. Beside this long note it does not fit, so the
    // reserved height already includes the second line before any subtitle is set.
    config.widestSubtitle = QStringLiteral("Needs attention");
    MenuBarPanel longNote(config, new QWidget, new QWidget);
    longNote.show();
    settle();
    const int quiet = longNote.header()->sizeHint().height();
    longNote.setSubtitle(QStringLiteral("Needs attention"), PanelTint::orange, std::nullopt);
    settle();
    EXPECT_GT(longNote.subtitleLabel()->y(), longNote.titleLabel()->y()) << "on the second line";
    EXPECT_EQ(longNote.header()->sizeHint().height(), quiet);
    longNote.setSubtitle(std::nullopt, std::nullopt, std::nullopt);
    settle();
    EXPECT_EQ(longNote.header()->sizeHint().height(), quiet);
}

// Follows three folders through a whole send: idle, sending, stopped, and finished with results.
// The engine only records its calls here, so the test itself sets the phases, progress and results
// that a real send would produce.
TEST_F(Panel, FolderRowsSendingAndTheStructuredResult) {
    build();
    pair();
    model->setLink(Link::online());
    // The three folders cover the cases a row distinguishes: switched on without a name, switched
    // on with its own name, and switched off. The rows are expected in the order of adding.
    const SendFolder raw = addStoredFolder("/Users/me/Raw");
    const SendFolder named = addStoredFolder("/Users/me/Shoot", true, QString("Cam A"));
    const SendFolder off = addStoredFolder("/Users/me/Old", false);
    show(true);
    view->flip();
    settle();
    EXPECT_FALSE(view->panel()->subtitleLabel()->isVisible()) << "nothing to say";
    EXPECT_EQ(sections()->backupStationName()->text(), "Backup Mac");
    EXPECT_EQ(sections()->backupStationHost()->text(), "backup.local");
    EXPECT_EQ(sections()->linkDot()->tint(), Tints::green());
    EXPECT_EQ(view->map()->map().server().name, "Backup Mac");
    EXPECT_FALSE(view->map()->map().server().placeholder);
    EXPECT_EQ(view->map()->map().server().caption, std::nullopt);
    EXPECT_EQ(view->map()->map().stations()[0].name, "Studio")
        << "this computer by the name the Backup Station shows for it, not the computer name";

    // These pointers are used through the phase and result changes below, so the rows must be
    // updated in place there, not rebuilt. The list is fetched again after a folder is removed.
    QList<RemoteFolderPanelRow *> rows = sections()->folderRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->nameLabel()->text(), "Raw");
    EXPECT_EQ(rows[0]->detailLabel()->text(), "Raw");
    EXPECT_EQ(rows[0]->mark()->symbol(), "checkmark.circle.fill");
    EXPECT_EQ(WidgetTree::shownToolTip(rows[0]),
              "/Users/me/Raw\nArrives as Backup Mac: /Volumes/Archive/Studio");
    EXPECT_EQ(rows[1]->nameLabel()->text(), "Cam A");
    EXPECT_EQ(rows[1]->detailLabel()->text(), "Shoot");
    EXPECT_EQ(rows[2]->detailLabel()->text(), "off");
    EXPECT_EQ(rows[2]->mark()->symbol(), "minus.circle.fill");
    EXPECT_DOUBLE_EQ(rows[2]->rowOpacity(), 0.55);
    EXPECT_DOUBLE_EQ(rows[0]->rowOpacity(), 1.0);

    // A send runs: the word, the busy node, the pulsing marks of the folders switched on, Stop.
    model->setPhase(Phase::sending());
    model->setProgressFraction(0.0);
    // With no progress line, the label falls back to "Getting ready…" instead of staying empty.
    model->setProgressLine(std::nullopt);
    settle(1);
    EXPECT_EQ(view->panel()->subtitleLabel()->text(), "Sending…");
    EXPECT_TRUE(view->map()->map().stations()[0].busy);
    EXPECT_TRUE(rows[0]->isPulsing());
    EXPECT_TRUE(rows[1]->isPulsing());
    EXPECT_FALSE(rows[2]->isPulsing());
    EXPECT_FALSE(sections()->sendingSection()->isHidden());
    EXPECT_EQ(sections()->progressLabel()->text(), "Getting ready…");
    model->setProgressLine(QStringLiteral("Raw: 3 of 9"));
    model->setProgressFraction(0.3);
    settle(1);
    EXPECT_EQ(sections()->progressLabel()->text(), "Raw: 3 of 9");
    EXPECT_EQ(sections()->progressBar()->fraction(), std::optional<double>(0.3));
    EXPECT_EQ(actions()->sendButton()->text(), "Stop");
    // The same button starts and stops a send, depending on the phase. Clicked while sending it
    // reaches the engine's stop; clicked again after the return to idle it starts a manual send.
    actions()->sendButton()->click();
    EXPECT_EQ(engine->stops, 1);
    EXPECT_TRUE(logs.messages("remote").contains("Stop pressed (panel)"));

    // The send ends: results, and orange only where the outcome says so.
    SendFolderSummary fine;
    fine.sent = 2;
    SendFolderSummary withErrors;
    withErrors.sent = 1;
    withErrors.errors = 2;
    // Results are matched to rows by folder id. The first folder has 2 sent and no errors and
    // keeps its checkmark; the second has 1 sent but 2 errors, so it gets the orange triangle even
    // though something arrived.
    model->recordFolderResults({{raw.id, fine}, {named.id, withErrors}});
    model->setPhase(Phase::idle());
    model->setProgressLine(std::nullopt);
    settle(1);
    EXPECT_FALSE(rows[0]->isPulsing());
    EXPECT_EQ(rows[0]->detailLabel()->text(), fine.text());
    EXPECT_EQ(rows[0]->mark()->symbol(), "checkmark.circle.fill");
    EXPECT_EQ(rows[1]->mark()->symbol(), "exclamationmark.triangle.fill");
    EXPECT_EQ(rows[1]->mark()->tint(), Tints::orange());
    EXPECT_TRUE(sections()->sendingSection()->isHidden());
    EXPECT_EQ(actions()->sendButton()->text(), "Send Now");
    actions()->sendButton()->click();
    EXPECT_EQ(engine->sends, QStringList{"manual"});
    EXPECT_TRUE(logs.messages("remote").contains("Send Now pressed (panel)"));

    // A result text with the word alone does not turn a row orange.
    QHash<QUuid, QString> texts = model->folderResult();
    texts.insert(raw.id, QStringLiteral("sent 1 (failed-takes), errors 0"));
    model->setFolderResult(texts);
    settle(1);
    EXPECT_EQ(rows[0]->mark()->symbol(), "checkmark.circle.fill");

    model->updateSettings(
        [](RemoteStationSettings &s) { s.lastSendSummary = QStringLiteral("3 folders, sent 3"); });
    settle(1);
    EXPECT_EQ(WidgetTree::shownToolTip(sections()->lastNextLabel()), "Last send: 3 folders, sent 3");
    // The flip is animated. Waiting for its end keeps the saved picture from showing the card
    // halfway round.
    ASSERT_TRUE(waitUntil([&] { return !view->card()->isTurning(); }));
    grab(view.get(), "remote-panel-status");

    // Removing a folder in the full window removes its row.
    model->updateSettings([&](RemoteStationSettings &s) { s.folders.removeLast(); });
    // The last folder is the switched-off one, so its row pointer from above must not be used from
    // here on.
    settle(1);
    EXPECT_EQ(sections()->folderRows().size(), 2);
}

// The back face at the tray panel's width: a long failure shows two whole lines and then an
// ellipsis (never a line cut in half), and a folder's result is shown whole over the lines it needs.
TEST_F(Panel, TheBackFaceKeepsLongTextsWhole) {
    build();
    pair();
    const SendFolder raw = addStoredFolder("/Users/me/Raw");
    const QString failure = QStringLiteral(
        "Last send failed: rsync ended with exit status 12 (error in rsync protocol data stream) while "
        "sending Raw to the Backup Station; the connection was closed by the other side after 30 s");
    // The phase carries only the reason, and the panel puts "Last send failed: " in front. mid()
    // cuts off those 18 characters, so the reason begins at "rsync ended" and the label must
    // rebuild the full text.
    model->setPhase(Phase::failed(failure.mid(QStringLiteral("Last send failed: ").size())));
    QHash<QUuid, QString> results;
    results.insert(raw.id, QStringLiteral("sent 5 (1.5 MB), already there 12, newer on the Backup Station 2, "
                                          "deleted 0"));
    model->setFolderResult(results);
    show(true);
    view->flip();
    settle();
    ASSERT_TRUE(waitUntil([&] { return !view->card()->isTurning(); }));

    // The cast gives access to the lines as drawn. text() returns the full failure even when the
    // label cannot show all of it, so it could not prove the limit.
    auto *warning = qobject_cast<LineLimitedLabel *>(sections()->warningLabel());
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->text(), failure);
    const QStringList lines = warning->shownLines();
    ASSERT_EQ(lines.size(), 2) << "at most two lines";
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    // Two lines in the list could still be clipped by a label that is too low. With a line spacing
    // of 16, for example, the height must be at least 32.
    EXPECT_GE(warning->height(), 2 * warning->fontMetrics().lineSpacing()) << "both lines whole";
    EXPECT_EQ(WidgetTree::shownToolTip(warning), failure) << "the whole text on hover";

    QList<RemoteFolderPanelRow *> rows = sections()->folderRows();
    ASSERT_EQ(rows.size(), 1);
    auto *detail = qobject_cast<LineLimitedLabel *>(rows[0]->detailLabel());
    ASSERT_TRUE(detail);
    const QStringList detailLines = detail->shownLines();
    // Wrapping at spaces drops only the space at each break, so joining the lines with one space
    // must give the original text back. A shortened or missing line would break the equality.
    EXPECT_EQ(detailLines.join(QLatin1Char(' ')), results.value(raw.id))
        << "nothing of the result is left out";
    EXPECT_GE(detail->height(), int(detailLines.size()) * detail->fontMetrics().lineSpacing());
    EXPECT_GE(detailLines.size(), 2) << "wider than the panel: it wraps";
    grab(view.get(), "remote-panel-long-texts");
}

TEST_F(Panel, ReducedMotionKeepsTheMarksStill) {
    build();
    pair();
    addStoredFolder("/Users/me/Raw");
    // Set before the view is built, so the marks never have a reason to start pulsing. The sending
    // phase below would otherwise make this switched-on folder's mark pulse.
    motion->set(true);
    show(true);
    model->setPhase(Phase::sending());
    settle(1);
    ASSERT_EQ(sections()->folderRows().size(), 1);
    EXPECT_FALSE(sections()->folderRows()[0]->isPulsing());
}

TEST_F(Panel, ThePanelSizeWindowVariant) {
    build();
    pair();
    addStoredFolder("/Users/me/Raw");
    // The callbacks are supplied on purpose: even with them present, the panel-size window must
    // not offer its header as a handle for tearing off.
    services.tearOffDragChanged = [](const QPointF &) {};
    services.tearOffDragEnded = [] {};
    show(false);
    EXPECT_EQ(actions()->quitButton(), nullptr) << "no Quit in the panel-size window";
    EXPECT_EQ(view->panel()->header()->toolTip(), QString()) << "no tear-off handle";
    view->panel()->headerButton()->click();
    // Here the header button opens the full window, while in the tray panel it asks the panel to
    // grow. Both counters are checked so that the two routes cannot be mixed up.
    EXPECT_EQ(openFullCalls, 1);
    EXPECT_EQ(growCalls, 0);
    EXPECT_TRUE(
        logs.messages("app").contains("full size asked for from the remote station panel-size window"));
    actions()->sendButton()->click();
    EXPECT_TRUE(logs.messages("remote").contains("Send Now pressed (panel-size window)"));
    view->flip();
    EXPECT_TRUE(logs.messages("ui").contains("remote station panel-size window flipped to the status"));

    // The lock: open with a password, then closed.
    ASSERT_TRUE(AdminLock::shared().setPassword(QStringLiteral("letmein")));
    settle(1);
    EXPECT_TRUE(actions()->lockButton()->isVisible());
    EXPECT_EQ(actions()->lockButton()->toolTip(), RemoteStationPanelActions::lockNowHelp);
    EXPECT_EQ(WidgetTree::shownToolTip(view->panel()->headerButton()), "Full size — every setting");
    actions()->lockButton()->click();
    settle(1);
    EXPECT_TRUE(AdminLock::shared().isLocked());
    EXPECT_FALSE(actions()->lockButton()->isVisible());
    EXPECT_TRUE(actions()->unlockButton()->isVisible());
    EXPECT_EQ(WidgetTree::shownToolTip(view->panel()->headerButton()),
              "Full size — needs the admin password");
    actions()->unlockButton()->click();
    // The count is 2 because the header button has already asked for the full window once;
    // unlocking takes the same route in this variant.
    EXPECT_EQ(openFullCalls, 2);
    // Sending stays possible while locked.
    EXPECT_TRUE(actions()->sendButton()->isEnabled());
    // The unlock sheet opens over the panel-size window.
    AdminLock::shared().setShowingUnlock(true);
    settle();
    // Checked with an assertion because the sheet is dereferenced next, where it is rejected to
    // close it again.
    ASSERT_NE(AdminUnlockSheet::presented(), nullptr);
    AdminUnlockSheet::presented()->reject();
    settle();
}

TEST_F(Panel, TheTrayPanelTearsOffAndItsUnlockGrowsThePanel) {
    build();
    QList<QPointF> drags;
    int ended = 0;
    services.tearOffDragChanged = [&](const QPointF &global) { drags << global; };
    services.tearOffDragEnded = [&] { ++ended; };
    // Both tear-off callbacks are in the services by now, and that is what makes the header show
    // its drag hint. The first test shows the tray panel without them and expects an empty
    // tooltip.
    show(true);
    MenuBarPanel *panel = view->panel();
    EXPECT_EQ(panel->header()->toolTip(), MenuBarPanel::dragHelp);
    // The header's handlers are called directly with a press, a move 40 down and a release. At
    // least one position must be reported, without fixing how many, and the end must be reported
    // exactly once.
    panel->headerPressed(QPointF(100, 100));
    panel->headerMoved(QPointF(100, 140));
    panel->headerReleased();
    EXPECT_FALSE(drags.isEmpty());
    EXPECT_EQ(ended, 1);

    lockWithPassword();
    settle(1);
    actions()->unlockButton()->click();
    // In the tray, unlocking asks the panel to grow and does not open the full window. The header
    // button is not pressed in this test, so the single call comes from the unlock button.
    EXPECT_EQ(growCalls, 1);
    EXPECT_EQ(openFullCalls, 0);
    AdminLock::shared().setShowingUnlock(true);
    settle();
    EXPECT_EQ(AdminUnlockSheet::presented(), nullptr) << "never over the tray panel";
    // The flag sits on the shared lock and not on the view, so it is put back before the test
    // ends.
    AdminLock::shared().setShowingUnlock(false);
}

} // namespace
