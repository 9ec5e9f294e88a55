/*
 * Checks the wording and small decisions behind the Remote Station windows, without making a
 * window, a model or an engine. Settings, phase and link go in as plain values, and the resulting
 * text, tint or form is compared whole, so a changed word in the interface fails here. The first
 * group covers the status texts, where several conditions can hold at once and the order of
 * precedence matters; the second covers the rules of the pairing sheet. Current time is passed in
 * as a fixed value wherever a text depends on it, and clock times are formatted through shortTime
 * so that the locale of the machine does not matter.
 */
#include "QtPrinters.h"

#include "Records/TimeTexts.h"
#include "RemoteStation/RemoteStationPairSheetModel.h"
#include "RemoteStation/RemoteStationTexts.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace RemoteStationTexts;
using Link = RemoteStationModel::Link;
using Phase = RemoteStationModel::Phase;
using Pair = RemoteStationPairSheetModel;

// Makes a new id on each call, so two folders with the same path are still different entries.
// Passing an empty arrivesAs is not the same input as passing none, and the tests use both.
SendFolder folder(const QString &path, bool enabled = true, std::optional<QString> arrivesAs = std::nullopt) {
    SendFolder f;
    f.id = QUuid::createUuid();
    f.path = path;
    f.enabled = enabled;
    f.arrivesAs = std::move(arrivesAs);
    return f;
}

// The port is left unset, and the station name Studio differs from the display name Backup Mac, so
// a text that mixes up the two shows it. An empty remoteRoot stands for a pairing without a chosen
// folder.
BackupStationTarget backupMac(const QString &remoteRoot = QStringLiteral("/Volumes/Archive/Cam")) {
    return BackupStationTarget{QStringLiteral("ann"),
                               QStringLiteral("backup.local"),
                               std::nullopt,
                               QStringLiteral("Backup Mac"),
                               remoteRoot,
                               QStringLiteral("Studio")};
}

// By default there is one folder and it is on, the smallest settings with which a send can start.
// Calling paired({}) gives an empty list, not this default.
RemoteStationSettings paired(QList<SendFolder> folders = {folder(QStringLiteral("/Users/me/Pictures"))}) {
    RemoteStationSettings settings;
    settings.backupStation = backupMac();
    settings.folders = folders;
    return settings;
}

// A clock time in hours and minutes as the locale writes it (the tables of TimeTexts check the forms).
QString shortTime(int hour, int minute) {
    // Expected texts use the same formatter as the code under test, so they hold with a 12-hour or
    // a 24-hour locale.
    return TimeTexts::shortTimeText(QTime(hour, minute));
}

// Gray covers the states in which nothing is known yet, yellow a check under way, green a good
// answer and red a problem the user has to act on. An offline reason is shown as it is, and an
// empty one becomes "Not reachable" so that the line is never blank.
TEST(RemoteTexts, LinkColoursAndTexts) {
    const struct {
        Link link;
        Tint tint;
        QString text;
    } cases[] = {
        {Link::unknown(), Tint::gray, "Not checked yet"},
        {Link::notPaired(), Tint::gray, "No Backup Station chosen yet"},
        {Link::checking(), Tint::yellow, "Checking…"},
        {Link::online(), Tint::green, "Online — it accepts this station"},
        {Link::keyRefused(), Tint::red, "It no longer accepts this station — press Change… and log in again"},
        {Link::offline("port 22 not answering"), Tint::red, "port 22 not answering"},
        {Link::offline(""), Tint::red, "Not reachable"},
    };
    for (const auto &c : cases) {
        const LinkStatus status = linkStatusText(c.link);
        EXPECT_EQ(status.tint, c.tint) << c.text.toStdString();
        EXPECT_EQ(status.text, c.text);
    }
}

// ssh's own warnings are noise beside the cause; a connection refused reads as the port refusing and
// one that got no answer as the port not answering, also inside the send's failure and the link's
// state. ssh's lines make one line, each told from the next.
TEST(RemoteTexts, TheCauseOfAnSshFailure) {
    // Ends with a line break, so it can be put in front of another message as ssh would print it.
    // The path contains a space, which the matching must cope with.
    const QString keyWarning = "Warning: Identity file /home/ann/Library/Application "
                               "Support/Kestrune/ssh/id_ed25519 not accessible: No "
                               "such file or directory.\n";
    // The port number comes from the message: 2222 in the input gives "port 2222 not answering". A
    // timeout and a missing route both read as not answering, and only a refusal reads as refused.
    // Remaining lines are trimmed, empty ones dropped, and the rest joined with "; ", or with a
    // plain space after a line that already ends in a full stop. Text that is already short comes
    // back unchanged, so applying the function twice does no harm. A warning with nothing after it
    // is kept, since dropping it would leave no cause at all.
    const struct {
        QString raw;
        QString cause;
    } cases[] = {
        {keyWarning + "ssh: connect to host 192.168.1.20 port 22: Connection refused", "port 22 refused"},
        {"ssh: connect to host backup.local port 2222: Connection timed out", "port 2222 not answering"},
        {"ssh: connect to host 10.0.0.9 port 22: No route to host\r\n", "port 22 not answering"},
        {"Warning: Permanently added 'backup' (ED25519) to the list of known hosts.\nrsync: connection "
         "unexpectedly "
         "closed",
         "rsync: connection unexpectedly closed"},
        {"Backup Mac not reachable (" + keyWarning +
             "ssh: connect to host 192.168.1.20 port 22: Connection refused)",
         "Backup Mac not reachable (port 22 refused)"},
        {"ssh: Could not resolve hostname backup: Name or service not known",
         "ssh: Could not resolve hostname backup: Name or service not known"},
        {"port 22 not answering", "port 22 not answering"},
        {"kex_exchange_identification: read: Connection reset by peer\r\nConnection reset by 127.0.0.1 "
         "port 2222\r\n",
         "kex_exchange_identification: read: Connection reset by peer; Connection reset by 127.0.0.1 port "
         "2222"},
        {"Permission denied (publickey).\n\n  Connection closed by 127.0.0.1 port 2222",
         "Permission denied (publickey). Connection closed by 127.0.0.1 port 2222"},
        {keyWarning, keyWarning.trimmed()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sshCause(c.raw), c.cause) << c.raw.toStdString();

    // The same raw text now goes through the callers, once as the link's reason and once inside
    // the brackets of a failure message.
    const QString raw = keyWarning + "ssh: connect to host 192.168.1.20 port 22: Connection timed out";
    EXPECT_EQ(linkStatusText(Link::offline(raw)).text, "port 22 not answering");
    // This local hides the helper function paired() for the rest of the test. It has no folders,
    // which does not show in the results because a failure and a bad link are both reported before
    // a missing folder.
    RemoteStationSettings paired;
    paired.backupStation = BackupStationTarget{"ann", "192.168.1.20", 22, "Backup Mac", "/srv/b", "Studio"};
    // Both the phase and the link carry the error here. The failure wins, and shortening must
    // leave its words and closing bracket in place around the cause.
    EXPECT_EQ(
        remoteHeadline(paired, Phase::failed("Backup Mac not reachable (" + raw + ")"), Link::offline(raw)),
        QString("Last send failed: Backup Mac not reachable (port 22 not answering)"));
    // With no failed send to report, the headline falls through to the link's own text.
    EXPECT_EQ(remoteHeadline(paired, Phase::idle(), Link::offline(raw)), QString("port 22 not answering"));
}

TEST(RemoteTexts, WhereAFolderArrives) {
    RemoteStationSettings none;
    // Without a Backup Station there is no path to show, so the row gets a hint in brackets
    // instead.
    EXPECT_EQ(arrivalText(none, folder("/a")), "(choose a Backup Station first)");
    // The arrival name is added below the remote folder with exactly one slash, so
    // "/Volumes/Archive/Cam/" and "/Volumes/Archive/Cam" both lead to
    // "/Volumes/Archive/Cam/Card1". An empty arrival name means the same as none: files go
    // straight into the remote folder.
    const struct {
        QString remoteRoot;
        std::optional<QString> arrivesAs;
        QString expected;
    } cases[] = {
        {"/Volumes/Archive/Cam", std::nullopt, "Backup Mac: /Volumes/Archive/Cam"},
        {"/Volumes/Archive/Cam", QString("Card1"), "Backup Mac: /Volumes/Archive/Cam/Card1"},
        {"/Volumes/Archive/Cam/", QString("Card1"), "Backup Mac: /Volumes/Archive/Cam/Card1"},
        {"/Volumes/Archive/Cam", QString(""), "Backup Mac: /Volumes/Archive/Cam"},
        // Without a folder there, the station's name stands for it.
        {"", std::nullopt, "Backup Mac: Studio"},
        {"", QString("Card1"), "Backup Mac: Studio/Card1"},
    };
    for (const auto &c : cases) {
        RemoteStationSettings settings;
        settings.backupStation = backupMac(c.remoteRoot);
        EXPECT_EQ(arrivalText(settings, folder("/Users/me/Pictures", true, c.arrivesAs)), c.expected);
    }
}

// The order is: no Backup Station, then a failed send, then a refused or unreachable link, then no
// folder switched on. If none applies there is no headline, and the status line is free for other
// text. Moving one rule past another changes which problem the user is told about first.
TEST(RemoteTexts, HeadlineTakesTheFirstRuleThatApplies) {
    RemoteStationSettings unpaired;
    unpaired.folders = {folder("/a")};
    const RemoteStationSettings on = paired();
    // A list whose folders are all off and an empty list have to give the same headline, because
    // neither has anything to send.
    const RemoteStationSettings off = paired({folder("/a", false), folder("/b", false)});
    const RemoteStationSettings empty = paired({});
    // The row with folders off and "host down" shows that link trouble comes before missing
    // folders. In the last row the settings are paired but the link says notPaired, so the shorter
    // link text appears, without the menu hint that the first rule adds.
    const struct {
        RemoteStationSettings settings;
        Phase phase;
        Link link;
        std::optional<QString> expected;
    } cases[] = {
        {unpaired, Phase::idle(), Link::notPaired(),
         QString("No Backup Station chosen yet — Send To ▸ Set Up…")},
        // A failure with no Backup Station still says to choose one first.
        {unpaired, Phase::failed("boom"), Link::online(),
         QString("No Backup Station chosen yet — Send To ▸ Set Up…")},
        {on, Phase::failed("disk full"), Link::keyRefused(), QString("Last send failed: disk full")},
        {on, Phase::idle(), Link::unknown(), std::nullopt},
        {on, Phase::idle(), Link::checking(), std::nullopt},
        {on, Phase::idle(), Link::online(), std::nullopt},
        {on, Phase::sending(), Link::online(), std::nullopt},
        {off, Phase::idle(), Link::online(), QString("No folder to send — add one on the Main tab")},
        {empty, Phase::idle(), Link::unknown(), QString("No folder to send — add one on the Main tab")},
        {on, Phase::idle(), Link::keyRefused(),
         QString("It no longer accepts this station — press Change… and log in again")},
        {on, Phase::idle(), Link::offline(""), QString("Not reachable")},
        {off, Phase::idle(), Link::offline("host down"), QString("host down")},
        {on, Phase::idle(), Link::notPaired(), QString("No Backup Station chosen yet")},
    };
    int row = 0;
    for (const auto &c : cases)
        EXPECT_EQ(remoteHeadline(c.settings, c.phase, c.link), c.expected) << "row " << row++;
}

// The tray's tool tip says what the status says while sends can't go on (refused, failing, not set
// up), "sending…" while one runs, and the name alone when all is well.
TEST(RemoteTexts, TheTrayToolTipSaysTheProblem) {
    const RemoteStationSettings on = paired();
    // After the name and a dash come the same words that the headline test expects. In the fourth
    // row the failed send is named, not the refused link, so the order of the rules is the same
    // here too.
    const struct {
        RemoteStationSettings settings;
        Phase phase;
        Link link;
        QString expected;
    } cases[] = {
        {on, Phase::idle(), Link::online(), QString("Kestrune")},
        {on, Phase::sending(), Link::online(), QString("Kestrune — sending…")},
        {on, Phase::idle(), Link::keyRefused(),
         QString("Kestrune — It no longer accepts this station — press Change… and log in again")},
        {on, Phase::failed("Backup Mac doesn’t accept this station’s key"), Link::keyRefused(),
         QString("Kestrune — Last send failed: Backup Mac doesn’t accept this station’s key")},
        {RemoteStationSettings{}, Phase::idle(), Link::notPaired(),
         QString("Kestrune — No Backup Station chosen yet — Send To ▸ Set Up…")},
    };
    int row = 0;
    for (const auto &c : cases)
        EXPECT_EQ(trayToolTip(c.settings, c.phase, c.link), c.expected) << "row " << row++;
}

TEST(RemoteTexts, LastAndNextSend) {
    // A fixed moment at 9:30 in the morning, so Today, Yesterday and Tomorrow come out the same on
    // any day the test runs.
    const QDateTime now(QDate(2026, 3, 10), QTime(9, 30));
    RemoteStationSettings settings;
    EXPECT_EQ(lastAndNextSendText(settings, now), "Nothing sent yet · Next: not scheduled");
    settings.scheduleEnabled = true;
    // Only the switch was turned on, so the time is the default one. At 9:30 the 1:30 of today has
    // passed, which makes the next send Tomorrow.
    EXPECT_EQ(lastAndNextSendText(settings, now), "Nothing sent yet · Next: Tomorrow " + shortTime(1, 30));
    // 22:05 is still ahead of 9:30, so the next send moves to Today, while the last one on 9 March
    // reads as Yesterday.
    settings.scheduleHour = 22;
    settings.scheduleMinute = 5;
    settings.lastSent = QDateTime(QDate(2026, 3, 9), QTime(18, 45));
    EXPECT_EQ(lastAndNextSendText(settings, now),
              "Last sent: Yesterday " + shortTime(18, 45) + " · Next: Today " + shortTime(22, 5));
    // The hour and minute stay stored, but they must not show while the schedule is off.
    settings.scheduleEnabled = false;
    EXPECT_EQ(lastAndNextSendText(settings, now),
              "Last sent: Yesterday " + shortTime(18, 45) + " · Next: not scheduled");
}

TEST(RemoteTexts, ArrivalNamesAsStored) {
    // White space at the ends goes first, line breaks and tabs included; then each slash and colon
    // becomes a hyphen, so the name stays a single folder: " Card A/2024:raw " becomes "Card
    // A-2024-raw". What is then empty, "." or ".." gives no name, as the dots would mean the
    // folder itself or its parent. That check has to look at the trimmed text, or " . " would get
    // through. A lone "/" is not empty after replacement and is kept as "-".
    const struct {
        QString typed;
        std::optional<QString> stored;
    } cases[] = {
        {" Card A/2024:raw ", QString("Card A-2024-raw")},
        {"a/b:c", QString("a-b-c")},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"..", std::nullopt},
        {" . ", std::nullopt},
        {"\nShoot\t", QString("Shoot")},
        {"/", QString("-")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizedArrivalName(c.typed), c.stored) << c.typed.toStdString();
}

TEST(RemoteTexts, NamesAndCardLines) {
    // A slash at the end does not count as an empty last part, and the root, which has no last
    // part, stays "/" so that a row never has an empty name.
    EXPECT_EQ(lastComponent("/Users/me/Pictures/"), "Pictures");
    EXPECT_EQ(lastComponent("/"), "/");
    EXPECT_EQ(lastComponent("Pictures"), "Pictures");
    // The arrival name is preferred for display; an empty one falls back to the last part of the
    // path.
    EXPECT_EQ(folderName(folder("/Users/me/Pictures", true, QString("Cam A"))), "Cam A");
    EXPECT_EQ(folderName(folder("/Users/me/Pictures", true, QString(""))), "Pictures");
    EXPECT_EQ(folderRowText(backupMac("")), "(not chosen)");
    EXPECT_EQ(folderRowText(backupMac()), "/Volumes/Archive/Cam");
    EXPECT_EQ(asRowText(backupMac()), "“Studio”  ·  logs in as ann@backup.local");

    // The two kinds of change line name this folder differently. Switching it on or off uses the
    // display name "Cam A", but a change of the arrival name uses "Pictures" from the path,
    // because the arrival name is the very thing that changes.
    const SendFolder named = folder("/Users/me/Pictures", true, QString("Cam A"));
    EXPECT_EQ(enabledChangeLine(named, false), "remote: send Cam A off");
    EXPECT_EQ(enabledChangeLine(folder("/x/Raw"), true), "remote: send Raw on");
    EXPECT_EQ(arrivalChangeLine(named, QString("a-b-c")), "remote: Pictures arrives in a folder named a-b-c");
    EXPECT_EQ(arrivalChangeLine(named, std::nullopt),
              "remote: Pictures arrives straight into the Backup Station folder");
    // Zero is a valid age and is written out like any other number.
    EXPECT_EQ(olderThanChangeLine(0), "remote: send files older than 0 minutes");
    EXPECT_EQ(deleteEnabledChangeLine(true, 14), "remote: delete after sending on, after 14 days");
    // The days are passed in both cases, but are left out when deleting is switched off, where
    // they have no effect.
    EXPECT_EQ(deleteEnabledChangeLine(false, 14), "remote: delete after sending off");
    EXPECT_EQ(deleteAfterChangeLine(3650), "remote: delete after 3650 days");
    EXPECT_EQ(thisMacName(std::nullopt), "This computer");
    // A name made only of spaces counts as missing, so the window does not show a blank label.
    EXPECT_EQ(thisMacName(QString("  ")), "This computer");
    EXPECT_EQ(thisMacName(QString("Studio Mac")), "Studio Mac");
}

// The panel's own node carries the name the Backup Station shows for this computer once paired.
TEST(RemoteTexts, OwnStationNameIsTheNameTheBackupStationShows) {
    using RemoteStationTexts::ownStationName;
    // Before pairing there is no station name yet, so the computer's own name is used, and after
    // that the general words.
    RemoteStationSettings unpaired;
    EXPECT_EQ(ownStationName(unpaired, QString("Studio Mac")), "Studio Mac");
    EXPECT_EQ(ownStationName(unpaired, std::nullopt), "This computer");
    // Hides the helper paired() again; here the station name has to differ from the computer name
    // to show which one is taken.
    RemoteStationSettings paired;
    paired.backupStation =
        BackupStationTarget{"ann", "backup.local", std::nullopt, "Backup", "/S", "Tether-B"};
    EXPECT_EQ(ownStationName(paired, QString("vm")), "Tether-B");
    // Being paired is not enough: a blank station name falls back to the computer name, as if
    // there were no pairing.
    paired.backupStation->stationName = "  ";
    EXPECT_EQ(ownStationName(paired, QString("vm")), "vm");
}

TEST(RemoteTexts, StatusAreaAndSendButtonInEachState) {
    const QDateTime now(QDate(2026, 3, 10), QTime(9, 30));
    RemoteStationSettings unpaired;
    unpaired.folders = {folder("/a")};
    const RemoteStationSettings on = paired();
    const RemoteStationSettings off = paired({folder("/a", false)});
    // A copy of the paired settings with a send at 8:00 on the same day as now, so the idle line
    // reads Today.
    RemoteStationSettings sent = on;
    sent.lastSent = QDateTime(QDate(2026, 3, 10), QTime(8, 0));
    // The button's help when nothing is wrong. With a headline to show, the button's help is that
    // headline instead.
    const QString idle = "Send every folder to the Backup Station now";
    const QString stopHelp = "Stop after the file being sent now";
    // In the expected line, the first flag marks a problem headline and the second a running send,
    // the only time a fraction is shown. In the expected button, the first flag means it stops
    // instead of sends, the second whether it can be pressed, and the last is true for Send Now
    // and false for Stop. A missing station or folder disables the button, but a refused link or
    // an earlier failure does not, so the user can try again.
    const struct {
        const char *state;
        RemoteStationSettings settings;
        Phase phase;
        Link link;
        std::optional<QString> progressLine;
        std::optional<double> fraction;
        StatusLine line;
        SendButtonForm button;
    } cases[] = {
        {"no Backup Station",
         unpaired,
         Phase::idle(),
         Link::notPaired(),
         std::nullopt,
         std::nullopt,
         {true, "No Backup Station chosen yet — Send To ▸ Set Up…", false, std::nullopt},
         {false, "Send Now", false, "No Backup Station chosen yet — Send To ▸ Set Up…", true}},
        {"no folder on",
         off,
         Phase::idle(),
         Link::online(),
         std::nullopt,
         std::nullopt,
         {true, "No folder to send — add one on the Main tab", false, std::nullopt},
         {false, "Send Now", false, "No folder to send — add one on the Main tab", true}},
        {"link refused",
         on,
         Phase::idle(),
         Link::keyRefused(),
         std::nullopt,
         std::nullopt,
         {true, "It no longer accepts this station — press Change… and log in again", false, std::nullopt},
         {false, "Send Now", true, "It no longer accepts this station — press Change… and log in again",
          true}},
        {"idle, never sent",
         on,
         Phase::idle(),
         Link::unknown(),
         std::nullopt,
         std::nullopt,
         {false, "Nothing sent yet · Next: not scheduled", false, std::nullopt},
         {false, "Send Now", true, idle, true}},
        {"sending",
         on,
         Phase::sending(),
         Link::online(),
         QString("Pictures: 3 of 9"),
         0.25,
         {false, "Pictures: 3 of 9", true, 0.25},
         {true, "Stop", true, stopHelp, false}},
        {"sending, no line yet",
         on,
         Phase::sending(),
         Link::online(),
         std::nullopt,
         std::nullopt,
         {false, "Getting ready to send…", true, std::nullopt},
         {true, "Stop", true, stopHelp, false}},
        {"stopping",
         on,
         Phase::sending(),
         Link::online(),
         QString("Stopping…"),
         0.5,
         {false, "Stopping…", true, 0.5},
         {true, "Stop", true, stopHelp, false}},
        // A running send wins over a headline.
        {"sending while unreachable",
         on,
         Phase::sending(),
         Link::offline("x"),
         QString("Sending"),
         0.1,
         {false, "Sending", true, 0.1},
         {true, "Stop", true, stopHelp, false}},
        {"failed",
         on,
         Phase::failed("Pictures: FAILED — gone"),
         Link::online(),
         std::nullopt,
         std::nullopt,
         {true, "Last send failed: Pictures: FAILED — gone", false, std::nullopt},
         {false, "Send Now", true, "Last send failed: Pictures: FAILED — gone", true}},
        {"sent",
         sent,
         Phase::idle(),
         Link::online(),
         std::nullopt,
         std::nullopt,
         {false, "Last sent: Today " + shortTime(8, 0) + " · Next: not scheduled", false, std::nullopt},
         {false, "Send Now", true, idle, true}},
    };
    // Each state is given to both functions, so the status line and the button beside it are
    // checked against the same conditions.
    for (const auto &c : cases) {
        EXPECT_EQ(statusLine(c.settings, c.phase, c.link, c.progressLine, c.fraction, now), c.line)
            << c.state;
        EXPECT_EQ(sendButtonForm(c.settings, c.phase, c.link), c.button) << c.state;
    }
}

TEST(RemoteTexts, PanelHeaderRowsAndButton) {
    const RemoteStationSettings on = paired();
    // A running send hides the link problem, as it does in the status line, and carries no tint or
    // detail.
    EXPECT_EQ(panelHeader(on, Phase::sending(), Link::offline("x")),
              (PanelHeader{QString("Sending…"), Tint::none, std::nullopt}));
    // The header only says that something needs attention; the headline itself goes into the third
    // field.
    EXPECT_EQ(panelHeader(on, Phase::idle(), Link::offline("")),
              (PanelHeader{QString("Needs attention"), Tint::orange, QString("Not reachable")}));
    // When all is well the header equals a default one, so there is nothing extra to show.
    EXPECT_EQ(panelHeader(on, Phase::idle(), Link::online()), PanelHeader{});
    // The panel's form takes no link and has an empty help text, so a bad link does not change
    // this button. Having no folder to send still disables it.
    EXPECT_EQ(panelSendButtonForm(on, Phase::sending()), (SendButtonForm{true, "Stop", true, "", false}));
    EXPECT_EQ(panelSendButtonForm(on, Phase::idle()), (SendButtonForm{false, "Send Now", true, "", true}));
    EXPECT_EQ(panelSendButtonForm(paired({}), Phase::idle()).enabled, false);

    // The first two share a path, so a difference between their rows can only come from the
    // arrival name. The third is switched off.
    const SendFolder plain = folder("/Users/me/Raw");
    const SendFolder named = folder("/Users/me/Raw", true, QString("Cam A"));
    const SendFolder off = folder("/Users/me/Old", false);
    const QString help = "/Users/me/Raw\nArrives as Backup Mac: /Volumes/Archive/Cam";
    // Off comes before everything else: the last row has a failed result and a send under way, yet
    // shows "off", gray and faded to 0.55. For a folder that is on, the problem flag picks the
    // orange triangle over the green tick. Without a result the second text is the last part of
    // the path. The flag before the help text is true in just one row, where a send runs, the
    // folder is on and reduceMotion is false.
    const struct {
        const char *row;
        SendFolder folder;
        std::optional<QString> result;
        bool problem;
        bool sending;
        bool reduceMotion;
        FolderRowLook look;
    } cases[] = {
        {"never sent",
         plain,
         std::nullopt,
         false,
         false,
         false,
         {"checkmark.circle.fill", Tint::green, "Raw", "Raw", false, 1.0, false, help}},
        {"named",
         named,
         std::nullopt,
         false,
         true,
         false,
         {"checkmark.circle.fill", Tint::green, "Cam A", "Raw", false, 1.0, true,
          "/Users/me/Raw\nArrives as Backup Mac: /Volumes/Archive/Cam/Cam A"}},
        {"sent",
         plain,
         QString("sent 2 (4 KB), errors 0"),
         false,
         false,
         false,
         {"checkmark.circle.fill", Tint::green, "Raw", "sent 2 (4 KB), errors 0", false, 1.0, false, help}},
        // The structured result decides, not the words: a name holding "failed" stays green.
        {"words only",
         plain,
         QString("sent 1 (failed-shots), errors 0"),
         false,
         false,
         false,
         {"checkmark.circle.fill", Tint::green, "Raw", "sent 1 (failed-shots), errors 0", false, 1.0, false,
          help}},
        {"errors",
         plain,
         QString("sent 1 (1 KB), errors 2"),
         true,
         true,
         true,
         {"exclamationmark.triangle.fill", Tint::orange, "Raw", "sent 1 (1 KB), errors 2", false, 1.0, false,
          help}},
        {"off",
         off,
         QString("FAILED — gone"),
         true,
         true,
         false,
         {"minus.circle.fill", Tint::gray, "Old", "off", true, 0.55, false,
          "/Users/me/Old\nArrives as Backup Mac: /Volumes/Archive/Cam"}},
    };
    // The paired settings supply the station name and remote folder that the help text of each row
    // ends with.
    for (const auto &c : cases)
        EXPECT_EQ(folderRowLook(on, c.folder, c.result, c.problem, c.sending, c.reduceMotion), c.look)
            << c.row;

    // The date may come from the real clock here because the help text does not show it; only the
    // summary decides what is said.
    RemoteStationSettings summary = on;
    summary.lastSent = QDateTime::currentDateTime();
    EXPECT_EQ(lastSendHelp(summary), "Nothing sent yet") << "a date without a summary";
    summary.lastSendSummary = QString("2 folders, sent 3");
    EXPECT_EQ(lastSendHelp(summary), "Last send: 2 folders, sent 3");
    EXPECT_EQ(panelTitleNote("1.4 (212)"), "Remote Station · v1.4 (212)");
}

TEST(PairSheetRules, StepsPortsAndTrimming) {
    EXPECT_EQ(Pair::caption(Pair::Step::pick), "Step 1 of 3 — which computer");
    EXPECT_EQ(Pair::caption(Pair::Step::login), "Step 2 of 3 — log in");
    EXPECT_EQ(Pair::caption(Pair::Step::folder), "Step 3 of 3 — which folder");
    // Port 22 gives the same result as no port, so a user who types the usual ssh port and one who
    // leaves it empty end up with equal targets. Another port, such as 2222, is kept.
    EXPECT_EQ(Pair::loginPort(std::nullopt), std::nullopt);
    EXPECT_EQ(Pair::loginPort(22), std::nullopt);
    EXPECT_EQ(Pair::loginPort(2222), std::optional<qint64>(2222));
    // Only spaces and tabs are removed here, unlike normalizedArrivalName, which also takes off
    // line breaks. The two cannot be swapped.
    EXPECT_EQ(Pair::trimmed(" \tann \t"), "ann");
    EXPECT_EQ(Pair::trimmed("\nann\n"), "\nann\n") << "line breaks are not trimmed";
}

TEST(PairSheetRules, TheChosenFolder) {
    // A selected folder wins over the one being shown. With own set, the station name is added to
    // the shown folder, so "/Volumes/Archive/Images" gives "/Volumes/Archive/Images/Studio",
    // unless the path already ends in it. Slashes at the end are removed, but the root must
    // survive as "/": "//" becomes "/", not an empty path, and the root with the station name
    // gives "/Studio" with a single slash. With neither a selection nor a shown folder there is no
    // choice yet.
    const struct {
        std::optional<QString> selection;
        std::optional<QString> shown;
        bool own;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, std::nullopt, false, std::nullopt},
        {std::nullopt, QString("/Volumes/Archive/Images/"), false, QString("/Volumes/Archive/Images")},
        {QString("/Volumes/Archive/Other"), QString("/Volumes/Archive"), false,
         QString("/Volumes/Archive/Other")},
        {std::nullopt, QString("/Volumes/Archive/Images"), true, QString("/Volumes/Archive/Images/Studio")},
        // Standing in the station's own folder already: never Studio/Studio.
        {std::nullopt, QString("/Volumes/Archive/Images/Studio"), true,
         QString("/Volumes/Archive/Images/Studio")},
        {std::nullopt, QString("/"), true, QString("/Studio")},
        {std::nullopt, QString("/"), false, QString("/")},
        {std::nullopt, QString("//"), false, QString("/")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Pair::chosenFolder(c.selection, c.shown, c.own, "Studio"), c.expected)
            << c.shown.value_or("-").toStdString();
}

TEST(PairSheetRules, FolderProblems) {
    // Used for a folder directly under the root and also for the top of a mounted drive, as
    // /Volumes/Archive is the drive itself.
    const QString top = "Choose a folder inside, not the top of the disk.";
    const QString system =
        "That's a system folder. Choose one inside a user folder, /Users/Shared or a backup drive.";
    // No folder means nothing to complain about yet, so it gives no problem. A home folder is
    // refused but one inside it is accepted: compare "/Users/ann" with "/Users/ann/Backups". The
    // station name is checked as well, so a good path still fails with an empty name or one with a
    // slash in it. Parts made of dots are refused, since "/Volumes/Archive/../etc" would lead out
    // of the drive. That message ends in three dots because the name ".." is followed by the full
    // stop.
    const struct {
        std::optional<QString> folder;
        QString name;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, "Studio", std::nullopt},
        {QString("/Studio"), "Studio", top},
        {QString("/Volumes/Archive"), "Studio", top},
        {QString("/Users/ann"), "Studio",
         QString("Choose a folder inside /Users/ann, not the home folder itself.")},
        {QString("/Library/Images"), "Studio", system},
        {QString("/Volumes/Archive/Images"), "Stu/dio",
         QString("Can’t use it: the station name can't contain /.")},
        {QString("/Volumes/Archive/Images"), "", QString("Can’t use it: the station needs a name.")},
        {QString("/Volumes/Archive/../etc"), "Studio",
         QString("Can’t use it: the station folder can't contain . or ...")},
        {QString("/Volumes/Archive/Images"), "Studio", std::nullopt},
        {QString("/Users/ann/Backups"), "Studio", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Pair::folderProblem(c.folder, c.name), c.expected) << c.folder.value_or("-").toStdString();
}

TEST(PairSheetRules, TheNoteSaysWhetherTheBackupStationListsThisStation) {
    const QString images = "/Volumes/Archive/Images";
    // The note names both the computer and its backup folder, so the user can see which folder to
    // choose in order to be listed.
    const QString listed = "Backup Mac backs up into /Volumes/Archive/Images, so it will list this station. "
                           "Stations that choose the same folder all send into it.";
    const QString elsewhere = "Backup Mac backs up into /Volumes/Archive/Images. Files sent elsewhere arrive "
                              "fine, but Backup Mac won’t list this station.";
    // A station is listed when it sends into the backup folder itself or exactly one level below
    // it: Images and Images/Studio count, Images/Studio/2024 does not. Until the sheet has looked,
    // or while no folder is chosen, there is no note, even if the other values are known. Having
    // looked and found no backup folder is a different case and gets its own text, which uses the
    // name passed in.
    const struct {
        bool looked;
        std::optional<QString> chosen;
        std::optional<QString> backupFolder;
        QString name;
        std::optional<QString> expected;
    } cases[] = {
        {false, images, images, "Backup Mac", std::nullopt},
        {true, std::nullopt, images, "Backup Mac", std::nullopt},
        {true, images, images, "Backup Mac", listed},
        {true, images + "/Studio", images, "Backup Mac", listed},
        {true, QString("/Volumes/Archive/Other"), images, "Backup Mac", elsewhere},
        {true, images + "/Studio/2024", images, "Backup Mac", elsewhere},
        {true, images, std::nullopt, "That computer",
         QString("That computer isn’t running Kestrune as a Backup Station, so it won’t list this station or "
                 "warn "
                 "when it goes quiet. The files still arrive.")},
    };
    int row = 0;
    for (const auto &c : cases)
        EXPECT_EQ(Pair::backupFolderNote(c.looked, c.chosen, c.backupFolder, c.name), c.expected)
            << "row " << row++;
}

} // namespace
