// The headline, attention list and sentences of the small windows, as tables over plain values.
#include "App/MenuBar/PanelTexts.h"
#include "App/MenuBar/PanelAttention.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// This sentence and the next also appear in the setupMessages that facts() fills in, so the
// attention list can treat them as steps of a setup still to be done. The third, sameFolder, is
// not among those messages and stands for a contradiction in the settings.
const QString missingSource = QStringLiteral("Choose a folder for Main Images.");
const QString missingDestination = QStringLiteral("Choose a destination backup folder.");
const QString sameFolder = QStringLiteral("Main Images and ForWeb save into the same folder.");

// The defaults describe an idle station with nothing refused and nothing stale, so each test
// passes only what differs from a quiet state. The order of the refusals is kept, because the
// tests below depend on which one comes first.
PanelFacts facts(SetupState state, QStringList refusals = {}, std::optional<QString> stale = std::nullopt,
                 bool running = false) {
    PanelFacts f;
    f.isRunning = running;
    f.setupState = state;
    f.refusalReasons = std::move(refusals);
    // The setup messages are the same for every state. Whether a missing-folder refusal is skipped
    // or reported therefore turns on setupState, as the fresh and receiving cases show with the
    // same sentence.
    f.setupMessages = {missingSource, missingDestination, QStringLiteral("Choose a folder for ForWeb.")};
    f.staleText = std::move(stale);
    return f;
}

// Reduces the items to their ids, so that one comparison checks count, order and identity
// together.
QStringList ids(const QList<PanelAttentionItem> &items) {
    QStringList out;
    for (const PanelAttentionItem &item : items)
        out << item.id;
    return out;
}

TEST(PanelAttention, itemsAndHeadline) {
    using PanelAttention::panelAttentionItems;
    using PanelAttention::panelHeadline;

    // A fresh installation: the missing-folder sentences are skipped, and nothing is stale yet.
    const PanelFacts fresh = facts(SetupState::notSetUp, {missingDestination, missingSource});
    // The refusals come in the opposite order from setupMessages, so comparing the two lists
    // position by position would not match them.
    EXPECT_TRUE(panelAttentionItems(fresh).isEmpty());
    EXPECT_EQ(panelHeadline(fresh), QStringLiteral("Not set up"));
    // With no attention item to explain the headline, its help falls back to the setup sentence
    // for the same state.
    EXPECT_EQ(PanelTexts::panelHeadlineHelp(fresh), PanelTexts::notSetUpText(SetupState::notSetUp));

    // Complete (here because stations send to it): a missing-folder sentence is a real problem.
    const PanelFacts receiving = facts(SetupState::setUp, {missingSource});
    // This has to stop the test on a mismatch, since first() on an empty list is not allowed.
    ASSERT_EQ(panelAttentionItems(receiving).size(), 1);
    const PanelAttentionItem problem = panelAttentionItems(receiving).first();
    // The id is built from the sentence itself and not from its place in the list, so an item
    // keeps its id when others appear before it.
    EXPECT_EQ(problem.id, QStringLiteral("problem-") + missingSource);
    EXPECT_EQ(problem.systemImage, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(problem.tint, PanelTint::orange);
    EXPECT_EQ(problem.toolTip(), missingSource);
    EXPECT_EQ(panelHeadline(receiving), QStringLiteral("Needs attention"));
    EXPECT_EQ(PanelTexts::panelHeadlineHelp(receiving), missingSource);

    // Stale first, with a two-line tooltip; the problems follow in their order.
    const PanelFacts stale =
        facts(SetupState::setUp, {sameFolder}, QStringLiteral("No successful backup yet"));
    const QList<PanelAttentionItem> items = panelAttentionItems(stale);
    // The facts hold both a stale text and a refusal; the stale item takes the first place and has
    // a fixed id, while the problem's id carries its sentence.
    EXPECT_EQ(ids(items), (QStringList{QStringLiteral("stale"), QStringLiteral("problem-") + sameFolder}));
    EXPECT_EQ(items[0].systemImage, QStringLiteral("clock.badge.exclamationmark"));
    EXPECT_EQ(items[0].tint, PanelTint::red);
    EXPECT_EQ(items[0].toolTip(), QStringLiteral("No successful backup yet\nEvery switched-on folder has to "
                                                 "finish for a backup to count."));
    // The headline has room for one explanation and takes the first item's, so here the stale
    // tooltip hides the sameFolder sentence.
    EXPECT_EQ(PanelTexts::panelHeadlineHelp(stale), items[0].toolTip());

    // Running wins the headline; the items stay.
    const PanelFacts running = facts(SetupState::setUp, {sameFolder}, std::nullopt, true);
    // The same refusal without a run would give "Needs attention"; a run replaces the headline and
    // also removes its help, yet the item stays in the list.
    EXPECT_EQ(panelHeadline(running), QStringLiteral("Backing up…"));
    EXPECT_EQ(panelAttentionItems(running).size(), 1);
    EXPECT_EQ(PanelTexts::panelHeadlineHelp(running), std::nullopt);

    // Set up and quiet: no headline.
    EXPECT_EQ(panelHeadline(facts(SetupState::setUp)), std::nullopt);
    EXPECT_EQ(PanelTexts::panelHeadlineHelp(facts(SetupState::setUp)), std::nullopt);

    // A sentence that comes twice keeps two distinct ids.
    const QStringList twice = ids(panelAttentionItems(facts(SetupState::setUp, {sameFolder, sameFolder})));
    // Both refusals would give the same "problem-" id from their text alone, so the second needs
    // something more. Only the difference is checked, not the form it takes.
    EXPECT_EQ(twice.size(), 2);
    EXPECT_NE(twice[0], twice[1]);
}

TEST(PanelTexts, setupAndSwitchedOffSentences) {
    EXPECT_EQ(
        PanelTexts::notSetUpText(SetupState::notSetUp),
        QStringLiteral("Kestrune isn't set up yet. Choose where backups go and which folders to collect."));
    EXPECT_EQ(PanelTexts::notSetUpText(SetupState::noSource),
              QStringLiteral("Not set up yet — choose a folder to collect."));
    EXPECT_EQ(PanelTexts::notSetUpText(SetupState::noDestination),
              QStringLiteral("Not set up yet — choose where backups go."));
    EXPECT_EQ(PanelTexts::notSetUpText(SetupState::setUp), QString());

    const QString a = QStringLiteral("Main Images"), b = QStringLiteral("ForWeb"),
                  c = QStringLiteral("Cam 3");
    // An empty list gives no text at all, so a caller can leave the line out. One name takes "is",
    // several take "are", and "and" stands before the last name without a comma.
    EXPECT_EQ(PanelTexts::switchedOffText({}), std::nullopt);
    EXPECT_EQ(PanelTexts::switchedOffText({a}), QStringLiteral("Main Images is off"));
    EXPECT_EQ(PanelTexts::switchedOffText({a, b}), QStringLiteral("Main Images and ForWeb are off"));
    EXPECT_EQ(PanelTexts::switchedOffText({a, b, c}),
              QStringLiteral("Main Images, ForWeb and Cam 3 are off"));

    // The count is worth showing only when some source is off: 3 of 3 gives nothing, while 0 of 3
    // is still written out.
    EXPECT_EQ(PanelTexts::sourcesCountText(3, 3), std::nullopt);
    EXPECT_EQ(PanelTexts::sourcesCountText(0, 3), QStringLiteral("0 of 3 on"));
    EXPECT_EQ(PanelTexts::sourcesCountText(2, 4), QStringLiteral("2 of 4 on"));

    const QList<SlotID> sources{SlotID::source1(), SlotID::source2(), SlotID::source3()};
    // The predicate answers true for a source that is on. Both halves keep the order of the input,
    // so sources 1 and 3 stay in sequence after 2 is taken out.
    const PanelTexts::SourceSplit split =
        PanelTexts::splitSources(sources, [](const SlotID &id) { return id != SlotID::source2(); });
    EXPECT_EQ(split.on, (QList<SlotID>{SlotID::source1(), SlotID::source3()}));
    EXPECT_EQ(split.off, QList<SlotID>{SlotID::source2()});
}

RunRecord record(QList<RunRecord::Source> sources, bool stopped = false) {
    RunRecord r;
    r.sources = std::move(sources);
    r.stopped = stopped;
    return r;
}

RunRecord::Source source(qint64 errors, std::optional<QString> failure = std::nullopt) {
    RunRecord::Source s;
    s.name = QStringLiteral("s");
    s.errors = errors;
    s.failure = std::move(failure);
    return s;
}

TEST(PanelTexts, lastAndNextLines) {
    EXPECT_EQ(PanelTexts::lastRunNote({}), std::nullopt);
    EXPECT_EQ(PanelTexts::lastRunNote({record({source(2), source(0, QStringLiteral("gone")), source(0)})}),
              QStringLiteral("2 failed"));
    EXPECT_EQ(PanelTexts::lastRunNote({record({source(0)}, true)}), QStringLiteral("stopped"));
    // A run that was stopped and also had errors reports the errors; "stopped" appears only when
    // there is no failure to tell.
    EXPECT_EQ(PanelTexts::lastRunNote({record({source(1)}, true)}), QStringLiteral("1 failed"));
    // The newest run is the first in the list. It has no errors, so the three errors of the older
    // run behind it give no note.
    EXPECT_EQ(PanelTexts::lastRunNote({record({source(0)}), record({source(3)})}), std::nullopt)
        << "only the newest run counts";

    // The locale and the current time are passed in, so the expected texts do not depend on the
    // machine's region or clock.
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    // The 15 seconds show the difference between the two forms: the short text drops them, the
    // help line keeps them.
    const QDateTime last(QDate(2026, 3, 10), QTime(9, 30, 15));
    EXPECT_EQ(PanelTexts::lastText(std::nullopt, now, british), QStringLiteral("no backup yet"));
    EXPECT_EQ(PanelTexts::nextText(std::nullopt, now, british), QStringLiteral("not scheduled"));
    EXPECT_EQ(PanelTexts::lastText(last, now, british), QStringLiteral("Today 09:30"));
    // Without a date there is no line, even though a summary is given.
    EXPECT_EQ(PanelTexts::lastRunHelpLine(std::nullopt, QStringLiteral("x"), now, false, british),
              std::nullopt);
    EXPECT_EQ(PanelTexts::lastRunHelpLine(last, std::nullopt, now, false, british),
              QStringLiteral("Last: Today 09:30:15"));
    const auto help = PanelTexts::lastRunHelpLine(last, QStringLiteral("3 copied"), now, false, british);
    EXPECT_EQ(help, QStringLiteral("Last: Today 09:30:15 — 3 copied"));

    // A missing last line is left out together with its line break, so the tooltip starts with the
    // next run.
    EXPECT_EQ(PanelTexts::backupsToolTip(std::nullopt, std::nullopt, now, false, british),
              QStringLiteral("Next: not scheduled\nClick for recent backups"));
    // The next run is almost 36 hours after noon on the 10th and still reads "Tomorrow", because
    // calendar days decide and not a span of 24 hours.
    EXPECT_EQ(
        PanelTexts::backupsToolTip(help, QDateTime(QDate(2026, 3, 11), QTime(23, 58)), now, false, british),
        QStringLiteral("Last: Today 09:30:15 — 3 copied\nNext: Tomorrow 23:58:00\nClick for recent backups"));
}

TEST(PanelTexts, diskRowLevelsAndCaption) {
    struct Case {
        qint64 free, total;
        DiskSpace::Level level;
    };
    // The rows sit on both sides of each limit: 4 of 100 is critical and 5 is low, 14 is low and
    // 15 is ok. A total of zero or below has no usable share and counts as critical, even with 10
    // free.
    const Case cases[] = {
        {0, 0, DiskSpace::Level::critical},   {10, -5, DiskSpace::Level::critical},
        {4, 100, DiskSpace::Level::critical}, {5, 100, DiskSpace::Level::low},
        {14, 100, DiskSpace::Level::low},     {15, 100, DiskSpace::Level::ok},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PanelTexts::diskRow({c.free, c.total}, std::nullopt).level, c.level)
            << c.free << "/" << c.total;

    const DiskSpace space{500'000'000'000, 1'000'000'000'000};
    // The estimate of 12.4 days is shown as a whole number, 12, and without the word "about" in
    // the short caption. The tooltip takes the full diskSpaceCaption text for the same values.
    const PanelTexts::DiskRow withDays = PanelTexts::diskRow(space, 12.4);
    EXPECT_FALSE(withDays.caption.contains(QStringLiteral("about")));
    EXPECT_TRUE(withDays.caption.startsWith(DiskSpace::shortText(space.free) + QStringLiteral(" free · ")));
    EXPECT_TRUE(withDays.caption.endsWith(QStringLiteral("12 days left")));
    EXPECT_EQ(withDays.toolTip, diskSpaceCaption(space, 12.4));
    EXPECT_EQ(withDays.accessibilityLabel, QStringLiteral("Disk: ") + withDays.toolTip);
    // Without an estimate the caption ends after "free", with no separator left hanging.
    EXPECT_EQ(PanelTexts::diskRow(space, std::nullopt).caption,
              DiskSpace::shortText(space.free) + QStringLiteral(" free"));
}

TEST(PanelTexts, backupButtonByState) {
    // A refusal is present on purpose: it blocks starting a backup but must not block stopping one
    // that runs.
    const auto stop = PanelTexts::backupButton(facts(SetupState::setUp, {sameFolder}, std::nullopt, true));
    EXPECT_TRUE(stop.isStop);
    EXPECT_EQ(stop.title, QStringLiteral("Stop"));
    EXPECT_TRUE(stop.enabled);
    EXPECT_EQ(stop.toolTip, std::nullopt);

    const auto ready = PanelTexts::backupButton(facts(SetupState::setUp));
    EXPECT_EQ(ready.title, QStringLiteral("Backup Now"));
    EXPECT_TRUE(ready.enabled);
    EXPECT_EQ(ready.toolTip, QStringLiteral("Back up every switched-on source now"));

    const auto contradictory =
        PanelTexts::backupButton(facts(SetupState::setUp, {sameFolder, missingSource}));
    EXPECT_FALSE(contradictory.enabled);
    // Both refusals count once setup is complete, and the tooltip gives the first of them.
    EXPECT_EQ(contradictory.toolTip, sameFolder);

    const auto incomplete = PanelTexts::backupButton(facts(SetupState::noSource, {missingSource}));
    EXPECT_FALSE(incomplete.enabled);
    // While setup is incomplete the tooltip uses the general setup sentence for the state in place
    // of the refusal's own text.
    EXPECT_EQ(incomplete.toolTip, PanelTexts::notSetUpText(SetupState::noSource));
}

TEST(PanelTexts, buttonsAndLogLines) {
    // With the first argument false no lock element is shown, whatever the second says. With it
    // true, the second chooses between locking now and unlocking.
    EXPECT_EQ(PanelTexts::lockElement(false, false), PanelTexts::LockElement::none);
    EXPECT_EQ(PanelTexts::lockElement(false, true), PanelTexts::LockElement::none);
    EXPECT_EQ(PanelTexts::lockElement(true, true), PanelTexts::LockElement::lockNow);
    EXPECT_EQ(PanelTexts::lockElement(true, false), PanelTexts::LockElement::unlock);

    EXPECT_EQ(PanelTexts::fullSizeHelp(false), QStringLiteral("Full size — every setting"));
    EXPECT_EQ(PanelTexts::fullSizeHelp(true), QStringLiteral("Full size — needs the admin password"));
    EXPECT_EQ(PanelTexts::fullSizeLogLine(true, true),
              QStringLiteral("full size asked for from the tray panel — locked, password first"));
    EXPECT_EQ(PanelTexts::fullSizeLogLine(false, false),
              QStringLiteral("full size asked for from the panel-size window"));
    // The caller's name for the place goes into the parentheses unchanged, and the locked case
    // adds that the password comes first.
    EXPECT_EQ(PanelTexts::openSetUpLogLine(QStringLiteral("tray panel's map"), true),
              QStringLiteral("Set Up… pressed (tray panel's map) — locked, password first"));
    EXPECT_EQ(PanelTexts::openSetUpLogLine(QStringLiteral("panel-size window"), false),
              QStringLiteral("Set Up… pressed (panel-size window)"));
    EXPECT_EQ(PanelTexts::setUpFaceHelp(false), QStringLiteral("Opens the full window's Main tab"));
    EXPECT_EQ(PanelTexts::setUpFaceHelp(true),
              QStringLiteral("Asks for the admin password, then opens the full window's Main tab"));

    // The flag tells which side is showing before the press, and the label names the side the
    // press leads to. The log line uses the same flag, so false is logged as a flip to the status.
    EXPECT_EQ(PanelTexts::flipAccessibilityLabel(false), QStringLiteral("Show status"));
    EXPECT_EQ(PanelTexts::flipAccessibilityLabel(true), QStringLiteral("Show station map"));
    EXPECT_EQ(PanelTexts::flipToolTip(false),
              QStringLiteral("Turn over: every folder's status, last and next run"));
    EXPECT_EQ(PanelTexts::flipToolTip(true), QStringLiteral("Turn back to the station map"));
    EXPECT_EQ(PanelTexts::flipLogLine(QStringLiteral("panel-size window"), false),
              QStringLiteral("panel-size window flipped to the status"));
    EXPECT_EQ(PanelTexts::flipLogLine(QStringLiteral("panel-size window"), true),
              QStringLiteral("panel-size window flipped back to the station map"));

    // The note about the daily backup needs both flags; with either one false the plain sentence
    // is used.
    EXPECT_EQ(PanelTexts::quitHelp(true, true),
              QStringLiteral("Quit Kestrune — the daily backup still starts it"));
    EXPECT_EQ(PanelTexts::quitHelp(true, false), QStringLiteral("Quit Kestrune"));
    EXPECT_EQ(PanelTexts::quitHelp(false, true), QStringLiteral("Quit Kestrune"));
    EXPECT_EQ(PanelTexts::titleNote(QStringLiteral("1.4 (212)")), QStringLiteral("v1.4 (212)"));
}

} // namespace
