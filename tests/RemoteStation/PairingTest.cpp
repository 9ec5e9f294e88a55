/*
 * Checks how a station pairs with an account on a Backup Station: the text rules first, then the
 * steps of pairing on files, the lock, the key login test and the receive.json that tells where
 * backups go. The pure rules are called with strings, while the steps run
 * BackupStationPairing::pair against a temporary home folder through LocalPairingFiles, whose list
 * of calls shows the order and the modes of what was done. Pairing hands a KeyChange to its
 * caller, and takeBackKey and removeFormerRecords work from that afterwards. The failures come
 * from PairError, and their messages are compared word for word because people read them. Changes
 * to authorized_keys happen under a lock file, so several tests also look whether that file is
 * gone at the end.
 */
#include "LocalPairingFiles.h"
#include "LogCapture.h"
#include "LoopbackStation.h"
#include "OddFiles.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include "Platform/FakeProcessRunner.h"
#include "QuorCore/AppBundle.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/PushCheckIn.h"
#include "RemoteStation/ReceiveInfo.h"
#include "RemoteStation/SSHBackupStationLink.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The whole public key line as a station has it, with a comment of several words at its end. That
// comment must not hold a kestrune-station: mark, since a later case relies on this key alone
// giving no station name.
const QString kKey =
    QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIStation Kestrune station on Studio Mac");
// The type and the key data of kKey without its comment. The two constants must change together:
// the tests build expected lines from kBody but pass kKey to the pairing, which has to find them
// to be the same key.
const QString kBody = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIStation");

// Both the name and the folder follow from the name given, so two calls with different names give
// lines that differ in the command as well as in the mark at the end, while the key stays the same
// unless another body is passed.
QString lineFor(const QString &name, const QString &body = kBody) {
    return BackupStationPairing::restrictedLine(
        QStringLiteral("/home/anna/Library/Application Support/Kestrune/receive-push"), name,
        QStringLiteral("/srv/Backup/") + name, body);
}

// Two layers of quoting have to hold at once: the double quotes bound the command for
// authorized_keys, and the single quotes inside keep the space of "Application Support" in one
// word for the shell. This is why names and folders with quotes are refused elsewhere. The key's
// own comment gives way to the mark kestrune-station:Studio, by which a station's line is found
// again.
TEST(PairingRulesTest, TheRestrictedLine) {
    EXPECT_EQ(
        lineFor(QStringLiteral("Studio")),
        QStringLiteral("command=\"/bin/sh '/home/anna/Library/Application Support/Kestrune/receive-push' "
                       "'Studio' '/srv/Backup/Studio'\",restrict ssh-ed25519 "
                       "AAAAC3NzaC1lZDI1NTE5AAAAIStation kestrune-station:Studio"));
}

// updatedAuthorizedKeys gives the whole new text of the file, or nothing when the text needs no
// change, which lets a repeated pairing leave the file unwritten. An earlier line of this station
// is found by its key or by its name, and the new line takes its place rather than going to the
// end.
TEST(PairingRulesTest, MergingIntoAuthorizedKeys) {
    const QString line = lineFor(QStringLiteral("Studio"));
    const QString other1 = QStringLiteral("ssh-rsa AAAAother1 one@x");
    const QString other2 = QStringLiteral("ssh-ed25519 AAAAother2 two@x");
    struct Case {
        const char *label;
        QString existing;
        std::optional<QString> expected;
    };
    // With the line there twice, the first stays where it is and the second goes: line, other1,
    // line becomes line, other1. "Studio 2" is there because its mark begins with the whole mark
    // of "Studio", so a comparison by beginning would drop another station's line. A line of the
    // same key without the restriction is kept, as are blank lines and comments, since they are
    // not the pairing's to remove.
    const QList<Case> cases{
        {"missing or empty", QString(), line + "\n"},
        {"two keys without a final line feed", other1 + "\n" + other2,
         other1 + "\n" + other2 + "\n" + line + "\n"},
        {"already there once", other1 + "\n" + line + "\n", std::nullopt},
        {"there twice", line + "\n" + other1 + "\n" + line + "\n", line + "\n" + other1 + "\n"},
        {"an older station name of the same key", other1 + "\n" + lineFor("Old Name") + "\n" + other2 + "\n",
         other1 + "\n" + line + "\n" + other2 + "\n"},
        {"this station's name with a new key",
         lineFor("Studio", QStringLiteral("ssh-ed25519 AAAAformerKey")) + "\n" + other1 + "\n",
         line + "\n" + other1 + "\n"},
        {"another station whose name extends this one",
         lineFor("Studio 2", QStringLiteral("ssh-ed25519 AAAAotherStation")) + "\n",
         lineFor("Studio 2", QStringLiteral("ssh-ed25519 AAAAotherStation")) + "\n" + line + "\n"},
        {"an unrestricted line of the same key", kKey + "\n", kKey + "\n" + line + "\n"},
        {"blank and comment lines", other1 + "\n\n# keep\n" + other2 + "\n",
         other1 + "\n\n# keep\n" + other2 + "\n" + line + "\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BackupStationPairing::updatedAuthorizedKeys(c.existing, line, kKey), c.expected) << c.label;
}

// The answer is the first problem found, or nothing when both the name and the folder can be used.
// Where an input breaks two rules, the expected text therefore fixes the order of the checks too.
TEST(PairingRulesTest, NameAndFolderChecks) {
    struct Case {
        QString name;
        QString folder;
        std::optional<QString> problem;
    };
    // "Backups/Stu'dio" is both relative and quoted, and the missing full path is told first.
    // "Studio\n" is told as a line break, not as a control character, while a tab is the latter.
    // Spaces before a name don't hide its dot, so " .Cam" is refused like ".Cam", and a name of
    // spaces alone counts as none. A dot at the end is allowed.
    const QList<Case> cases{
        {"   ", "/srv/x", "the station needs a name"},
        {"Studio's Mac", "/srv/x", "the station name can't contain quotes, \\ or line breaks"},
        {"Studio\"", "/srv/x", "the station name can't contain quotes, \\ or line breaks"},
        {"Stu\\dio", "/srv/x", "the station name can't contain quotes, \\ or line breaks"},
        {"Studio\n", "/srv/x", "the station name can't contain quotes, \\ or line breaks"},
        {"Studio/2", "/srv/x", "the station name can't contain /"},
        {"Stu\tdio", "/srv/x", "the station name can't contain control characters"},
        {".Cam", "/srv/x", "the station name can't start with a dot"},
        {" .Cam", "/srv/x", "the station name can't start with a dot"},
        {".", "/srv/x", "the station name can't start with a dot"},
        {"..", "/srv/x", "the station name can't start with a dot"},
        {"Cam.", "/srv/x", std::nullopt},
        {"Studio", "Backups/Studio", "the station folder on the Backup Station must be a full path"},
        {"Studio", "Backups/Stu'dio", "the station folder on the Backup Station must be a full path"},
        {"Studio", "/srv/Stu'dio", "the station folder can't contain quotes, \\ or line breaks"},
        {"Studio", "/Volumes/Backup/./Studio", "the station folder can't contain . or .."},
        {"Studio", "/Volumes/Backup/..", "the station folder can't contain . or .."},
        {"Studio", "/Volumes/Backup/Studio", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BackupStationPairing::nameAndFolderProblem(c.name, c.folder), c.problem)
            << c.name.toStdString() << " " << c.folder.toStdString();
}

// The test makes none of these folders and passes nothing but the path. Depth decides below
// /Volumes: /Volumes/Backup is the top of a disk and refused, and /Volumes/Backup/Studio, one
// level further down, is accepted.
TEST(PairingRulesTest, PlacementChecks) {
    const QString top = QStringLiteral("Choose a folder inside, not the top of the disk.");
    const QString system = QStringLiteral(
        "That's a system folder. Choose one inside a user folder, /Users/Shared or a backup drive.");
    // /Users/Shared is treated like a person's home folder: it is refused itself, with its path
    // put into the message, but a folder inside it is fine. The system folder message offers it as
    // a place to look, so the two rules have to agree.
    const QList<std::pair<QString, std::optional<QString>>> cases{
        {"/", top},
        {"/Volumes", top},
        {"/Volumes/Backup", top},
        {"/Library/Backups", system},
        {"/private/tmp/x", system},
        {"/Users/anna", QStringLiteral("Choose a folder inside /Users/anna, not the home folder itself.")},
        {"/Users/Shared",
         QStringLiteral("Choose a folder inside /Users/Shared, not the home folder itself.")},
        {"/Users/Shared/Archive", std::nullopt},
        {"/Volumes/Backup/Studio", std::nullopt},
    };
    for (const auto &[folder, problem] : cases)
        EXPECT_EQ(BackupStationPairing::folderPlacementProblem(folder), problem) << folder.toStdString();
}

// The helper is a shell script whose receive_tool line is filled in before it is sent to the
// Backup Station. NamedListing looks for the same line in its station's helper and swaps the path,
// so the form of the line, with its single quotes, matters to both.
TEST(PairingRulesTest, TheHelperTravelsWithTheProgram) {
    const QString helper = BackupStationPairing::helperScript(AppBundle());
    EXPECT_TRUE(helper.startsWith(QStringLiteral("#!/bin/sh")));
    EXPECT_TRUE(helper.contains(QStringLiteral("kestrune-receive-ok")));
    // It is told where its receive tool is, once, in quotes.
    const QString tool = BackupStationPairing::receiveToolPath();
    // An empty path stops the test here, since the search below would then look for an empty pair
    // of quotes and say little about the cause.
    ASSERT_FALSE(tool.isEmpty()) << "the build made no kestrune-receive";
    EXPECT_TRUE(QFileInfo(tool).isExecutable());
    // With the line feeds on both sides the count is of whole lines. A second assignment further
    // down would win in the shell, so exactly one is asked for.
    EXPECT_EQ(helper.count(QStringLiteral("\nreceive_tool='") + tool + QStringLiteral("'\n")), 1);
}

// withReceiveTool fills the empty receive_tool= line and leaves the rest as it was. A path it
// won't take gives the script back unchanged, so the tool stays unset instead of being set to
// something half quoted.
TEST(PairingRulesTest, OnlyAPathThatStaysInsideItsQuotesGoesIntoTheHelper) {
    const QString helper = QStringLiteral("#!/bin/sh\nreceive_tool=\nexec x\n");
    EXPECT_EQ(BackupStationPairing::withReceiveTool(helper, QStringLiteral("/opt/k/kestrune-receive")),
              QStringLiteral("#!/bin/sh\nreceive_tool='/opt/k/kestrune-receive'\nexec x\n"));
    // An empty or relative path names no fixed program. The quote in it's would end the quoted
    // word after /opt/it, and what follows would be read as shell text. The last path carries a
    // line feed, which would spread the assignment over two lines of a script that is searched
    // line by line.
    for (const QString &path : {QString(), QStringLiteral("relative/kestrune-receive"),
                                QStringLiteral("/opt/it's/kestrune-receive"), QStringLiteral("/opt/a\\b"),
                                QStringLiteral("/opt/a\nreceive_tool=/bin/rm")})
        EXPECT_EQ(BackupStationPairing::withReceiveTool(helper, path), helper) << path.toStdString();
}

// One temporary folder plays both sides of the Backup Station: home/anna is the account and
// Backups its backup folder. The members are public because the cases of
// StopsWhereTheFilesCannotBeTrusted reach them through a PairingSteps reference, which C++ does
// not allow for protected members from a derived test class. GoogleTest builds a new fixture for
// each test, so nothing carries over between tests, only between the cases inside one.
class PairingSteps : public ::testing::Test {
public:
    void SetUp() override {
        home = dir.filePath(QStringLiteral("home/anna"));
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Backups"))));
        // The Backup Station's backup folder, which holds its archive already.
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Backups/Archive"))));
        // The station folder is given with a final slash on purpose, while stationFolder() has
        // none. The line and the log messages are expected without it, so the pairing has to drop
        // it before it uses the path. The name "Backup Mac", not the host, is what the messages
        // show.
        target = BackupStationTarget{QStringLiteral("anna"),
                                     QStringLiteral("backup.local"),
                                     std::nullopt,
                                     QStringLiteral("Backup Mac"),
                                     dir.filePath(QStringLiteral("Backups/Studio/")),
                                     QStringLiteral("Studio")};
    }
    QString stationFolder() const { return dir.filePath(QStringLiteral("Backups/Studio")); }
    // Where pairing puts the helper below the account's home folder. The space in the path is part
    // of the test: it has to survive the command in authorized_keys.
    QString helperPath() const {
        return home + QStringLiteral("/Library/Application Support/Kestrune/receive-push");
    }
    QString keysPath() const { return home + QStringLiteral("/.ssh/authorized_keys"); }

    QTemporaryDir dir;
    QString home;
    BackupStationTarget target;
};

// Three pairings run against the same home folder. The first has to make everything, the second
// finds it all there and must write the helper but not the keys, and the third finds modes that
// were opened in between and has to close them.
TEST_F(PairingSteps, InstallsEverythingOnAFreshAccount) {
    LogCapture log;
    // Home is given with a final slash here and without one in the pairings below. Both have to
    // lead to the same helper path, or the second pairing would not find its line.
    LocalPairingFiles files(home + QLatin1Char('/'));
    const QString path =
        BackupStationPairing::pair(files, target, kKey, QStringLiteral("#!/bin/sh\nhelper\n"));
    EXPECT_EQ(path, helperPath());
    EXPECT_EQ(TestFiles::readFile(helperPath()), QByteArray("#!/bin/sh\nhelper\n"));
    EXPECT_TRUE(QFileInfo(stationFolder()).isDir());
    const QString line =
        BackupStationPairing::restrictedLine(helperPath(), QStringLiteral("Studio"), stationFolder(), kBody);
    EXPECT_EQ(QString::fromUtf8(TestFiles::readFile(keysPath())), line + QLatin1Char('\n'));
    // ~/.ssh is made private before the keys go in, and the keys are written private from the start.
    EXPECT_TRUE(files.calls.contains(QStringLiteral("mkdir 700 ") + home + QStringLiteral("/.ssh")));
    // calls is in the order in which things were done, so comparing two positions compares two
    // moments. indexOf gives -1 for a call that was not made, hence the check for 0 or more before
    // the comparison.
    const qsizetype folderPrivate =
        files.calls.indexOf(QStringLiteral("mode 700 ") + home + QStringLiteral("/.ssh"));
    const qsizetype keysWritten = files.calls.indexOf(QStringLiteral("write 600 ") + keysPath());
    EXPECT_GE(folderPrivate, 0);
    EXPECT_GT(keysWritten, folderPrivate);
    // Exactly one write names the keys file, the one with mode 600. A second one, with a wider
    // mode and narrowed later, would leave a moment in which others could read the keys.
    EXPECT_EQ(files.calls.filter(keysPath()).filter(QStringLiteral("write")),
              QStringList{files.calls.value(keysWritten)});
    EXPECT_EQ(QFileInfo(keysPath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    const QString label = QStringLiteral("pair anna@Backup Mac: ");
    // The full list is compared, so an extra message fails as well as a missing one. Each missing
    // level of the helper's path is logged for itself. The key comes last, when the helper and the
    // folder that its line names are both there already.
    EXPECT_EQ(log.messages(QStringLiteral("send")),
              (QStringList{label + "created " + home + "/.ssh", label + "created " + home + "/Library",
                           label + "created " + home + "/Library/Application Support",
                           label + "created " + home + "/Library/Application Support/Kestrune",
                           label + "receive-push helper written to " + helperPath(),
                           label + "created the station folder " + stationFolder(),
                           label + "station key added to authorized_keys, restricted to receive-push and " +
                               stationFolder()}));

    log.clear();
    // A new object starts with an empty list of calls, so the check below that no write names the
    // keys speaks of the second pairing alone.
    LocalPairingFiles again(home);
    BackupStationPairing::pair(again, target, kKey, QStringLiteral("#!/bin/sh\nnew helper\n"));
    EXPECT_EQ(TestFiles::readFile(helperPath()), QByteArray("#!/bin/sh\nnew helper\n"))
        << "rewritten every time";
    EXPECT_TRUE(log.messages(QStringLiteral("send"))
                    .contains(label + "station folder " + stationFolder() + " already there"));
    EXPECT_TRUE(
        log.messages(QStringLiteral("send")).contains(label + "station key already in authorized_keys"));
    EXPECT_TRUE(again.calls.filter(keysPath()).filter(QStringLiteral("write")).isEmpty());
    // A folder left open since (by a person, or a pairing that could not finish) is made private
    // again by every pairing, not only by the one that made it.
    ASSERT_EQ(::chmod(QFile::encodeName(home + QStringLiteral("/.ssh")).constData(), 0755), 0);
    // The line is in the file already, so the third pairing has no reason to write it, and a
    // private mode given on writing would not help here. The mode has to be set on the file that
    // stands there.
    ASSERT_EQ(::chmod(QFile::encodeName(keysPath()).constData(), 0644), 0);
    LocalPairingFiles third(home);
    BackupStationPairing::pair(third, target, kKey, QStringLiteral("#!/bin/sh\n"));
    EXPECT_TRUE(third.calls.contains(QStringLiteral("mode 700 ") + home + QStringLiteral("/.ssh")));
    EXPECT_EQ(QFileInfo(home + QStringLiteral("/.ssh")).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
              0);
    EXPECT_EQ(QFileInfo(keysPath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

// A pairing that cannot make ~/.ssh private fails, and takes its line out again.
TEST_F(PairingSteps, AFolderThatCannotBeMadePrivateFailsThePairing) {
    // The folder and a line of someone else are there beforehand. That line is what must come out
    // of the failed pairing byte for byte.
    QDir().mkpath(home + QStringLiteral("/.ssh"));
    TestFiles::writeFile(keysPath(), "ssh-rsa AAAAkeep keep@x\n");
    LocalPairingFiles files(home);
    // From here a request to set a mode fails, while reading and writing still work. The pairing
    // therefore gets as far as it can before it has to go back.
    files.refuseModes = true;
    BackupStationPairing::KeyChange change;
    try {
        BackupStationPairing::pair(files, target, kKey, QStringLiteral("#!/bin/sh\n"), &change);
        ADD_FAILURE() << "reported as paired";
    } catch (const PairError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("couldn’t make ~/.ssh on Backup Mac private: Socket error: "
                                                  "Connection reset by peer"));
    }
    EXPECT_EQ(TestFiles::readFile(keysPath()), QByteArray("ssh-rsa AAAAkeep keep@x\n"));
    // An empty line in the KeyChange means that there is nothing to undo: takeBackKey writes
    // nothing for it. A caller that calls it after any failure would otherwise work on a line that
    // the pairing has removed itself.
    EXPECT_TRUE(change.line.isEmpty()) << "nothing left for the caller to take back";
    EXPECT_FALSE(QFileInfo::exists(BackupStationPairing::lockPath(home)));
}

// The key is there as a plain line, put in by hand as it were. Pairing adds its restricted line
// below and leaves the plain one, so it can't promise that the restriction holds and logs an error
// instead of failing.
TEST_F(PairingSteps, AnUnrestrictedCopyOfTheKeyIsReported) {
    TestFiles::writeFile(keysPath(), (kKey + QLatin1Char('\n')).toUtf8());
    LogCapture log;
    LocalPairingFiles files(home);
    BackupStationPairing::pair(files, target, kKey, QStringLiteral("#!/bin/sh\n"));
    EXPECT_TRUE(files.calls.contains(QStringLiteral("mode 700 ") + home + QStringLiteral("/.ssh")))
        << "a folder that was there is made private too";
    // Two separate steps, in this order: the file that stands there is closed first, then its new
    // text is written with mode 600. Checking the final mode alone would not show whether the old
    // file was open in between.
    const qsizetype keysPrivate = files.calls.indexOf(QStringLiteral("mode 600 ") + keysPath());
    EXPECT_GE(keysPrivate, 0) << "the file that was there is made private";
    EXPECT_GT(files.calls.indexOf(QStringLiteral("write 600 ") + keysPath()), keysPrivate)
        << "and its replacement is private from the start";
    EXPECT_TRUE(
        log.contains(LogLevel::error,
                     QStringLiteral("pair anna@Backup Mac: this key is ALSO in authorized_keys without the "
                                    "Kestrune restriction — ssh may use that line instead")));
    // The plain line keeps its place at the top. sshd uses the first line that matches the key,
    // which is why the message says that this one may be used instead of the restricted line.
    EXPECT_TRUE(QString::fromUtf8(TestFiles::readFile(keysPath())).startsWith(kKey + QLatin1Char('\n')));
}

// Each case spoils one thing, then expects a PairError with its own message and a keys file that
// is the same before and after. The prepare function may change the disk, the file access or the
// target.
TEST_F(PairingSteps, StopsWhereTheFilesCannotBeTrusted) {
    struct Case {
        const char *label;
        std::function<void(PairingSteps &, LocalPairingFiles &)> prepare;
        QString message;
    };
    const QList<Case> cases{
        {"the parent of the station folder is missing",
         [](PairingSteps &t, LocalPairingFiles &) {
             // This changes the fixture's own target, so the loop keeps a copy and puts it back.
             // Without that the cases after this one would fail with the message of this one.
             t.target.remoteRoot = t.dir.filePath(QStringLiteral("Nowhere/Studio"));
         },
         dir.filePath(QStringLiteral("Nowhere")) +
             QStringLiteral(" isn’t on Backup Mac — choose the Backup Station’s backup folder")},
        {"the station folder is a file",
         [](PairingSteps &t, LocalPairingFiles &) { TestFiles::writeFile(t.stationFolder(), "x"); },
         stationFolder() + QStringLiteral(" on Backup Mac is a file, not a folder")},
        {"the ssh folder can't be listed",
         [](PairingSteps &t, LocalPairingFiles &files) {
             QDir().mkpath(t.home + QStringLiteral("/.ssh"));
             TestFiles::writeFile(t.keysPath(), "ssh-rsa AAAAkeep keep@x\n");
             // The file is there but can't be seen. Taking that for a missing file would write a
             // new one holding just this station's line, and the other key would be lost.
             files.unlistable.insert(t.home + QStringLiteral("/.ssh"));
         },
         home + QStringLiteral("/.ssh on Backup Mac can't be listed, so authorized_keys was left alone")},
        {"authorized_keys isn't text",
         [](PairingSteps &t, LocalPairingFiles &) {
             QDir().mkpath(t.home + QStringLiteral("/.ssh"));
             // The bytes ff and fe do not occur in UTF-8. Decoding them would put replacement
             // characters in their place, and writing the text back would change a line that
             // belongs to somebody else.
             TestFiles::writeFile(t.keysPath(), "ssh-rsa \xff\xfe\n");
         },
         keysPath() + QStringLiteral(" isn’t UTF-8 text")},
    };
    for (const Case &c : cases) {
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        // Two removals, because the station folder may have been left as a folder or, by the
        // second case, as a plain file: removeRecursively clears the one and QFile::remove the
        // other.
        QDir(stationFolder()).removeRecursively();
        QFile::remove(stationFolder());
        const BackupStationTarget saved = target;
        LocalPairingFiles files(home);
        c.prepare(*this, files);
        const QByteArray keysBefore = TestFiles::readFile(keysPath());
        try {
            BackupStationPairing::pair(files, target, kKey, QStringLiteral("#!/bin/sh\n"));
            ADD_FAILURE() << c.label << ": no error";
        } catch (const PairError &error) {
            EXPECT_EQ(error.message(), c.message) << c.label;
        }
        EXPECT_EQ(TestFiles::readFile(keysPath()), keysBefore) << c.label << ": authorized_keys untouched";
        target = saved;
    }
}

// The checks of the home path and of the name come before the first change on the Backup Station.
// The home path matters because the helper's path goes into the quoted command, where a quote or a
// backslash would change what the shell reads.
TEST_F(PairingSteps, RefusesBeforeTouchingAnything) {
    struct Case {
        const char *label;
        QString home;
        QString name;
        QString message;
    };
    const QList<Case> cases{
        {"a quote in the home folder", dir.filePath(QStringLiteral("home/o'brien")), QStringLiteral("Studio"),
         QStringLiteral(
             "the home folder on Backup Mac can't hold the receive helper: its path contains quotes, \\ or "
             "control characters")},
        {"a backslash in the home folder", dir.filePath(QStringLiteral("home/a\\b")),
         QStringLiteral("Studio"),
         QStringLiteral(
             "the home folder on Backup Mac can't hold the receive helper: its path contains quotes, \\ or "
             "control characters")},
        {"a tab in the home folder", dir.filePath(QStringLiteral("home/a\tb")), QStringLiteral("Studio"),
         QStringLiteral(
             "the home folder on Backup Mac can't hold the receive helper: its path contains quotes, \\ or "
             "control characters")},
        {"a quote in the station name", home, QStringLiteral("Studio's"),
         QStringLiteral("the station name can't contain quotes, \\ or line breaks")},
    };
    for (const Case &c : cases) {
        // The home folder is really made, so the refusal is due to the characters in its path and
        // not to a folder that isn't there.
        QDir().mkpath(c.home);
        LocalPairingFiles files(c.home);
        BackupStationTarget odd = target;
        odd.stationName = c.name;
        try {
            BackupStationPairing::pair(files, odd, kKey, QStringLiteral("#!/bin/sh\n"));
            ADD_FAILURE() << c.label;
        } catch (const PairError &error) {
            EXPECT_EQ(error.message(), c.message) << c.label;
        }
        // Looking and listing are allowed before the refusal. What must not appear among the calls
        // is a folder made or a file written.
        for (const QString &call : files.calls)
            EXPECT_FALSE(call.startsWith(QStringLiteral("mkdir")) || call.startsWith(QStringLiteral("write")))
                << c.label << ": " << call.toStdString();
    }
}

// Stations pairing with one account at the same moment each put their line in; none is lost.
TEST_F(PairingSteps, StationsPairingAtOnceKeepEveryLine) {
    // Pairing reads authorized_keys, adds its line and writes the whole text back. Two stations
    // that read the same text would each write it without the other's line, so with eight at once
    // a missing lock shows as missing lines.
    constexpr int kStations = 8;
    std::vector<std::thread> pairings;
    // Sized before the threads start, so that it is not moved while they run, and each thread
    // writes to its own place in it. The results are looked at after the join, which is why no
    // mutex is needed here.
    std::vector<std::string> failures(kStations);
    for (int i = 0; i < kStations; ++i) {
        pairings.emplace_back([this, i, &failures] {
            LocalPairingFiles files(home);
            BackupStationTarget station = target;
            station.stationName = QStringLiteral("Cam %1").arg(i);
            station.remoteRoot = dir.filePath(QStringLiteral("Backups/Cam %1").arg(i));
            const QString key =
                QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKey%1 station %1").arg(i);
            try {
                // Both limits are a minute: with eight pairings in a queue, none should give up
                // waiting and none should take the lock of one still at work for a lock left
                // behind. The short pauses keep the queue moving.
                BackupStationPairing::pair(files, station, key, QStringLiteral("#!/bin/sh\n"), nullptr,
                                           {std::chrono::milliseconds(60000),
                                            std::chrono::milliseconds(60000), std::chrono::milliseconds(1),
                                            std::chrono::milliseconds(20)});
            } catch (const std::exception &error) {
                failures[size_t(i)] = error.what();
            }
        });
    }
    for (std::thread &pairing : pairings)
        pairing.join();
    const QString keys = QString::fromUtf8(TestFiles::readFile(keysPath()));
    for (int i = 0; i < kStations; ++i) {
        EXPECT_EQ(failures[size_t(i)], "") << "station " << i;
        EXPECT_TRUE(keys.contains(QStringLiteral(" kestrune-station:Cam %1\n").arg(i))) << "station " << i;
    }
    // Eight line feeds mean eight lines: nothing is there twice, and no line was torn or joined to
    // its neighbour.
    EXPECT_EQ(keys.count(QLatin1Char('\n')), kStations);
    EXPECT_FALSE(QFileInfo::exists(BackupStationPairing::lockPath(home))) << "every lock given back";
}

// Two limits work against each other. The first value of the rules says how long a pairing waits
// for the lock, the second how long the same lock must stand before it counts as left behind;
// whichever is reached first decides between giving up and taking over.
TEST_F(PairingSteps, ALockLeftBehindIsTakenOverAndAHeldOneIsWaitedForWithinALimit) {
    const QString lock = BackupStationPairing::lockPath(home);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lock).absolutePath()));
    // Waiting may last 20 s, but a lock that stands for 300 ms counts as left behind, so the
    // takeover comes long before the wait ends.
    const PairingLock::Rules quick{std::chrono::milliseconds(20000), std::chrono::milliseconds(300),
                                   std::chrono::milliseconds(10), std::chrono::milliseconds(50)};
    {
        TestFiles::writeFile(lock, "0b7c left by a pairing that crashed\n");
        LogCapture log;
        LocalPairingFiles files(home);
        BackupStationPairing::pair(files, target, kKey, QStringLiteral("#!/bin/sh\n"), nullptr, quick);
        EXPECT_TRUE(QString::fromUtf8(TestFiles::readFile(keysPath())).contains(kBody));
        EXPECT_FALSE(QFileInfo::exists(lock));
        // The lock's own text is quoted in the message, without its line feed, so that a person
        // can tell whose pairing did not finish.
        EXPECT_TRUE(log.contains(
            LogLevel::error, QStringLiteral("pair Backup Mac: taking over the pairing lock left by a pairing "
                                            "that didn’t finish (0b7c left by a pairing that crashed)")));
    }
    {
        // A lock that stays, but not yet long enough to count as left behind: the wait ends in time
        // and nothing is written.
        QFile::remove(keysPath());
        TestFiles::writeFile(lock, "held by a pairing that is slow\n");
        LocalPairingFiles files(home);
        QElapsedTimer waited;
        waited.start();
        try {
            // The limits are turned round: 400 ms of waiting against 60 s until a lock counts as
            // left behind. The pairing has to give up, and the message tells the 400 ms as 1 s
            // rather than as 0 s.
            BackupStationPairing::pair(files, target, kKey, QStringLiteral("#!/bin/sh\n"), nullptr,
                                       {std::chrono::milliseconds(400), std::chrono::milliseconds(60000),
                                        std::chrono::milliseconds(10), std::chrono::milliseconds(50)});
            ADD_FAILURE() << "no error";
        } catch (const PairError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("another station is pairing with Backup Mac and hasn’t "
                                                      "finished for 1 s — try again in a moment"));
        }
        // Half of the 60 s after which the lock would be taken over, so a pass shows that the
        // waiting limit ended it, with plenty of room for a slow computer.
        EXPECT_LT(waited.elapsed(), 30000);
        EXPECT_FALSE(QFileInfo::exists(keysPath()));
        EXPECT_EQ(TestFiles::readFile(lock), QByteArray("held by a pairing that is slow\n"))
            << "not its lock";
    }
}

// A pairing that held the lock too long, so that another took it over as left behind, gives back
// nothing that is not its own: the new holder's lock stays.
TEST_F(PairingSteps, ALockTakenOverByAnotherIsNotRemovedByItsFormerHolder) {
    const QString lock = BackupStationPairing::lockPath(home);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lock).absolutePath()));
    const PairingLock::Rules quick{std::chrono::milliseconds(20000), std::chrono::milliseconds(300),
                                   std::chrono::milliseconds(10), std::chrono::milliseconds(50)};
    LocalPairingFiles files(home);
    // The constructor takes the lock, so from here the file stands with a token of this holder.
    // Nothing renews it while the test goes on, which lets it grow old.
    PairingLock slow(files, lock, QStringLiteral("Backup Mac"), QStringLiteral("Studio"), quick);
    const QByteArray slowToken = TestFiles::readFile(lock);
    // An empty token would make the comparisons below say nothing about whose lock is there.
    ASSERT_FALSE(slowToken.isEmpty());
    std::optional<QByteArray> newToken;
    {
        // The other pairing sees the same lock stand past its limit and takes it over.
        LocalPairingFiles otherFiles(home);
        // This waits until the lock has stood for 300 ms, then replaces it. The new token has to
        // differ from the old one, since the token is what tells a former holder that the file is
        // no longer its own.
        PairingLock other(otherFiles, lock, QStringLiteral("Backup Mac"), QStringLiteral("Cam 2"), quick);
        newToken = TestFiles::readFile(lock);
        EXPECT_NE(*newToken, slowToken);
        // The former holder finishes late. If it removed the file by name alone, a third pairing
        // could take the lock while the new holder is still changing the keys.
        slow.release();
        EXPECT_EQ(TestFiles::readFile(lock), *newToken) << "the former holder removed the new holder's lock";
        other.release();
    }
    EXPECT_FALSE(QFileInfo::exists(lock)) << "the holder gives its own lock back";
}

// A pairing that fails after writing takes out its own line, puts back the line of this station it
// replaced, and leaves every line written by others since.
TEST_F(PairingSteps, TakingBackRemovesOnlyTheLineItAdded) {
    // The earlier line sits between two lines of others, so the test sees its place as well as its
    // text. From keep, earlier, tail the pairing makes keep, line, tail; taking it back has to
    // give keep, earlier, tail again.
    QDir().mkpath(home + QStringLiteral("/.ssh"));
    const QString earlier =
        BackupStationPairing::restrictedLine(helperPath(), QStringLiteral("Studio"), stationFolder(),
                                             QStringLiteral("ssh-ed25519 AAAAolderKeyOfStudio"));
    TestFiles::writeFile(keysPath(),
                         ("ssh-rsa AAAAkeep keep@x\n" + earlier + "\nssh-rsa AAAAtail tail@x\n").toUtf8());
    LocalPairingFiles files(home);
    BackupStationPairing::KeyChange change;
    // The earlier line of this name has another key: replaced only on the person's word.
    BackupStationPairing::pair(files, target, kKey, QStringLiteral("#!/bin/sh\n"), &change, {},
                               [](const auto &) { return true; });
    const QString line =
        BackupStationPairing::restrictedLine(helperPath(), QStringLiteral("Studio"), stationFolder(), kBody);
    // The change holds the line that was added and the lines that gave way to it. That is all
    // takeBackKey gets, so a line missing here could not be put back.
    EXPECT_EQ(change.line, line);
    EXPECT_EQ(change.replaced, QStringList{earlier});
    // Another station's pairing lands meanwhile.
    QFile keys(keysPath());
    // Written straight to the file after the pairing has given back its lock. Restoring a saved
    // copy of the old text would lose this line, so taking back has to work on the text as it is
    // now.
    ASSERT_TRUE(keys.open(QIODevice::Append));
    keys.write("ssh-ed25519 AAAAother kestrune-station:Other\n");
    keys.close();

    LogCapture log;
    BackupStationPairing::takeBackKey(files, target, change);
    EXPECT_EQ(QString::fromUtf8(TestFiles::readFile(keysPath())),
              "ssh-rsa AAAAkeep keep@x\n" + earlier +
                  "\nssh-rsa AAAAtail tail@x\nssh-ed25519 AAAAother kestrune-station:Other\n");
    EXPECT_TRUE(
        log.contains(LogLevel::info, QStringLiteral("pair anna@Backup Mac: the station's line taken out "
                                                    "of authorized_keys again; every other line kept")));
    EXPECT_FALSE(QFileInfo::exists(BackupStationPairing::lockPath(home)));

    // Gone already, or never added: nothing is written.
    files.calls.clear();
    // The first call has the line removed already, and the second has a change with no line in it.
    // In both cases nothing may be written; above all, the replaced line must not be put in a
    // second time.
    BackupStationPairing::takeBackKey(files, target, change);
    BackupStationPairing::takeBackKey(files, target,
                                      BackupStationPairing::KeyChange{keysPath(), QString(), {}});
    EXPECT_TRUE(files.calls.filter(keysPath()).filter(QStringLiteral("write")).isEmpty());
}

// Another station already paired under this name, letter case aside, with a key of its own: its line
// stays unless the person agrees, and the question names it with its last check-in and computer.
TEST_F(PairingSteps, AStationOfTheSameNameKeepsItsKeyUnlessThePersonAgrees) {
    // The other station is "studio" with its own key, this one is "Studio". Its last check-in is
    // found through the folder that its line names, which here differs from this station's folder.
    QDir().mkpath(home + QStringLiteral("/.ssh"));
    const QString otherFolder = dir.filePath(QStringLiteral("Backups/Shared"));
    ASSERT_TRUE(QDir().mkpath(otherFolder + QStringLiteral("/.kestrune-stations")));
    PushCheckIn record;
    record.station = QStringLiteral("studio");
    record.stationHost = QStringLiteral("StudioB-2");
    record.started = QDateTime(QDate(2026, 12, 16), QTime(9, 0), QTimeZone::utc());
    record.finished = QDateTime(QDate(2026, 12, 16), QTime(9, 5), QTimeZone::utc());
    TestFiles::writeFile(otherFolder + QStringLiteral("/.kestrune-stations/studio.json"), record.encoded());
    const QString theirs = BackupStationPairing::restrictedLine(
        helperPath(), QStringLiteral("studio"), otherFolder, QStringLiteral("ssh-ed25519 AAAAtheirKey"));
    const QString unrelated = QStringLiteral("ssh-rsa AAAAkeep keep@x");
    const QByteArray before = (unrelated + "\n" + theirs + "\n").toUtf8();

    struct Case {
        const char *label;
        BackupStationPairing::NamesakeConfirmation confirm;
    };
    // One entry for each time the question is asked, each holding the stations that were named in
    // it. This shows both how often the person is asked and about whom.
    QList<QList<BackupStationPairing::Namesake>> asked;
    // A pairing without a function to ask has to end like one whose person says no: silence must
    // not cost the other station its line.
    const QList<Case> refusals{
        {"nobody to ask", {}},
        {"the person says no",
         [&asked](const QList<BackupStationPairing::Namesake> &namesakes) {
             asked << namesakes;
             return false;
         }},
    };
    for (const Case &c : refusals) {
        TestFiles::writeFile(keysPath(), before);
        QFile::remove(helperPath());
        LocalPairingFiles files(home);
        try {
            BackupStationPairing::pair(files, target, kKey, QStringLiteral("#!/bin/sh\n"), nullptr, {},
                                       c.confirm);
            ADD_FAILURE() << c.label << ": paired";
        } catch (const PairError &error) {
            // The beginning and the end of the message are compared, and the time of the last
            // check-in between them is left out.
            EXPECT_TRUE(error.message().startsWith(
                QStringLiteral("another station already sends to Backup Mac as “studio” (last check-in ")))
                << c.label << ": " << error.message().toStdString();
            EXPECT_TRUE(error.message().endsWith(
                QStringLiteral(", from StudioB-2) with a key of its own — choose another name for this "
                               "station")))
                << c.label << ": " << error.message().toStdString();
        }
        EXPECT_EQ(TestFiles::readFile(keysPath()), before) << c.label;
        // The helper and the station folder were not there before the question. A refusal has to
        // leave the account as it was, so the question must come before the folder is made.
        EXPECT_FALSE(QFileInfo::exists(stationFolder())) << c.label << ": nothing made before the answer";
        EXPECT_FALSE(QFileInfo::exists(BackupStationPairing::lockPath(home))) << c.label;
    }
    // The first case had nobody to ask, so the one entry comes from the second, and that person
    // was asked once.
    ASSERT_EQ(asked.size(), 1);
    ASSERT_EQ(asked.first().size(), 1);
    const BackupStationPairing::Namesake &namesake = asked.first().first();
    EXPECT_EQ(namesake.stationName, QStringLiteral("studio"));
    EXPECT_EQ(namesake.folder, otherFolder);
    EXPECT_EQ(namesake.lastCheckIn, record.finished);
    EXPECT_EQ(namesake.host, QStringLiteral("StudioB-2"));
    EXPECT_EQ(namesake.line, theirs);

    // The same key under the same name is this station pairing again: nothing to ask. A name that
    // only begins the same is another name.
    {
        // Three near misses in one text: the name is given as STUDIO, the first line has this
        // station's own key, and the second has another key but the name "Studio 2". Neither is a
        // namesake, so nobody would be asked.
        const QString ours = BackupStationPairing::restrictedLine(helperPath(), QStringLiteral("Studio"),
                                                                  stationFolder(), kBody);
        const QString longer = BackupStationPairing::restrictedLine(
            helperPath(), QStringLiteral("Studio 2"), otherFolder, QStringLiteral("ssh-ed25519 AAAAtwo"));
        EXPECT_TRUE(
            BackupStationPairing::namesakesIn(ours + "\n" + longer + "\n", QStringLiteral("STUDIO"), kKey)
                .isEmpty());
    }

    // Yes: its line gives way to this station's, in its place; every other line stays.
    TestFiles::writeFile(keysPath(), before);
    LocalPairingFiles files(home);
    BackupStationPairing::KeyChange change;
    // The counter is raised inside the answer, which is then true. That way the test sees that the
    // question came exactly once and was not put again on the way.
    int questions = 0;
    BackupStationPairing::pair(files, target, kKey, QStringLiteral("#!/bin/sh\n"), &change, {},
                               [&questions](const auto &) { return ++questions > 0; });
    EXPECT_EQ(questions, 1);
    const QString line =
        BackupStationPairing::restrictedLine(helperPath(), QStringLiteral("Studio"), stationFolder(), kBody);
    EXPECT_EQ(QString::fromUtf8(TestFiles::readFile(keysPath())), unrelated + "\n" + line + "\n");
    EXPECT_EQ(change.replaced, QStringList{theirs});
    // A pairing that fails after that puts the other station's line back.
    BackupStationPairing::takeBackKey(files, target, change);
    EXPECT_EQ(TestFiles::readFile(keysPath()), before);

    // A record larger than any check-in is not read.
    TestFiles::writeFile(otherFolder + QStringLiteral("/.kestrune-stations/studio.json"),
                         record.encoded() + QByteArray(70000, ' '));
    asked.clear();
    // About 70,000 spaces follow a record that was read without trouble above, so its size is the
    // one thing that changed. The line of the other station is back since the undo, so the
    // question has to come again.
    EXPECT_THROW(BackupStationPairing::pair(files, target, kKey, QStringLiteral("#!/bin/sh\n"), nullptr, {},
                                            [&asked](const QList<BackupStationPairing::Namesake> &namesakes) {
                                                asked << namesakes;
                                                return false;
                                            }),
                 PairError);
    ASSERT_EQ(asked.size(), 1);
    // A record that isn't read leaves the check-in and the host empty, but the question is still
    // asked. The other station's key is what makes it a namesake, not its record.
    EXPECT_EQ(asked.first().first().lastCheckIn, std::nullopt);
    EXPECT_EQ(asked.first().first().host, QString());
}

// A name the pairing sheet refuses is refused by the helper too, should a line carry one: its record
// would be hidden from the Backup Station, or no file name at all.
TEST(PairingRulesTest, AStationsOwnNamesAreTheMarksOfItsKeyThatNoOtherKeyCarries) {
    // ownNamesIn collects the names in the marks of the lines that carry the given key, then
    // leaves out those that a line with another key carries too. From Cam-New, Cam-Old and another
    // key's Cam 2 it gives the first two. If the other key goes by cam-old, Cam-Old drops out,
    // because letter case does not count here.
    const QString other = QStringLiteral("ssh-ed25519 AAAAtheirKey");
    const struct {
        const char *label;
        QStringList lines;
        QStringList own;
    } cases[] = {
        {"its current and earlier names",
         {lineFor("Cam-New"), lineFor("Cam-Old"), lineFor("Cam 2", other)},
         {"Cam-New", "Cam-Old"}},
        {"a name another key goes by too, letter case aside",
         {lineFor("Cam-Old"), lineFor("cam-old", other)},
         {}},
        {"only another key's lines", {lineFor("Cam-Old", other)}, {}},
        {"its key without a station mark", {kKey}, {}},
        {"no lines", {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BackupStationPairing::ownNamesIn(c.lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), kKey),
                  c.own)
            << c.label;
    // The text after the line is no public key, so no line can match it, and the answer is an
    // empty list rather than the names of every line.
    EXPECT_TRUE(BackupStationPairing::ownNamesIn(lineFor("Cam-Old"), QStringLiteral("no key")).isEmpty());
}

// Re-paired under a new name, a station's record under its old name goes from the folder the old line
// named; a record of a name another station's key carries, and anything that is no record, stay.
TEST_F(PairingSteps, ARenamedStationTakesItsOldCheckInRecordWithIt) {
    // Pairing as Studio replaces the line that this key had under its earlier name. After that the
    // keys file no longer tells the old name or the old folder, so removeFormerRecords has to get
    // them from the change.
    QDir().mkpath(home + QStringLiteral("/.ssh"));
    const QString theirKey = QStringLiteral("ssh-ed25519 AAAAtheirKey");
    PushCheckIn record;
    record.station = QStringLiteral("Cam-Old");
    record.stationHost = QStringLiteral("studio-b");
    record.started = QDateTime(QDate(2026, 12, 16), QTime(9, 0), QTimeZone::utc());
    record.finished = QDateTime(QDate(2026, 12, 16), QTime(9, 5), QTimeZone::utc());
    const auto lineIn = [&](const QString &name, const QString &folder, const QString &body) {
        return BackupStationPairing::restrictedLine(helperPath(), name, folder, body);
    };
    const auto recordIn = [](const QString &folder, const QString &name) {
        return folder + QStringLiteral("/.kestrune-stations/") + name + QStringLiteral(".json");
    };
    const QString oldFolder = dir.filePath(QStringLiteral("Backups/Shared"));
    const QString elsewhere = dir.filePath(QStringLiteral("Backups/Elsewhere"));

    // "studio" against the new name "Studio" is a rename, so its record goes too. That record
    // still says Cam-Old inside, so the name in the file need not match its file name; it is
    // enough that it can be read as a record. Bytes that are no record stay, even under the right
    // name.
    const struct {
        const char *label;
        // This station's earlier name, and a name another station's key carries (empty: none).
        QString earlier;
        QString theirs;
        QByteArray recordBytes;
        bool removed;
    } cases[] = {
        {"its own earlier record", "Cam-Old", "Cam 2", record.encoded(), true},
        {"the earlier name is another station's too", "Cam-Old", "cam-old", record.encoded(), false},
        {"no check-in record", "Cam-Old", "", "not a record", false},
        {"a name that only differs in letter case is a name of its own", "studio", "", record.encoded(),
         true},
    };
    for (const auto &c : cases) {
        // Each case starts from an empty backup folder. The files written next bring Backups back,
        // which the pairing needs as the parent of the station folder.
        QDir(dir.filePath(QStringLiteral("Backups"))).removeRecursively();
        TestFiles::writeFile(recordIn(oldFolder, c.earlier), c.recordBytes);
        TestFiles::writeFile(recordIn(oldFolder, QStringLiteral("Cam 2")), record.encoded());
        // The same record in a folder that no line names. It must outlast every case, which shows
        // that the removal follows the old line and doesn't search for the name.
        TestFiles::writeFile(recordIn(elsewhere, c.earlier), record.encoded());
        QStringList lines{lineIn(c.earlier, oldFolder, kBody)};
        if (!c.theirs.isEmpty())
            lines << lineIn(c.theirs, oldFolder, theirKey);
        TestFiles::writeFile(keysPath(), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        QFile::remove(helperPath());

        LogCapture log;
        LocalPairingFiles files(home);
        BackupStationPairing::KeyChange change;
        ASSERT_NO_THROW(
            BackupStationPairing::pair(files, target, kKey, QStringLiteral("#!/bin/sh\n"), &change, {},
                                       [](const QList<BackupStationPairing::Namesake> &) { return true; }))
            << c.label;
        // It runs after the pairing has succeeded and gets the change that pair has filled. It
        // also gets the key, by which a name of this station is told from one that another
        // station's key carries.
        BackupStationPairing::removeFormerRecords(files, target, kKey, change);
        EXPECT_EQ(QFileInfo::exists(recordIn(oldFolder, c.earlier)), !c.removed) << c.label;
        EXPECT_TRUE(QFileInfo::exists(recordIn(oldFolder, QStringLiteral("Cam 2")))) << c.label;
        EXPECT_TRUE(QFileInfo::exists(recordIn(elsewhere, c.earlier)))
            << c.label << ": only the folder the earlier line named";
        // The message has to appear exactly when the record goes, so a record that was kept is not
        // reported as removed.
        EXPECT_EQ(log.contains(LogLevel::info, "this station's check-in record under its earlier name"),
                  c.removed)
            << c.label;
    }

    // Paired again under the same name: its record is its own and stays.
    TestFiles::writeFile(recordIn(stationFolder(), QStringLiteral("Studio")), record.encoded());
    // The last case left this station paired as Studio with this folder. Pairing once more
    // replaces no line of another name, so there is no former record, and the one under the
    // current name has to stay.
    LocalPairingFiles files(home);
    BackupStationPairing::KeyChange change;
    BackupStationPairing::pair(files, target, kKey, QStringLiteral("#!/bin/sh\n"), &change);
    BackupStationPairing::removeFormerRecords(files, target, kKey, change);
    EXPECT_TRUE(QFileInfo::exists(recordIn(stationFolder(), QStringLiteral("Studio"))));
}

// The name is handed straight to the helper, as a line in authorized_keys would do, without the
// checks that pair makes. The helper uses it for a file name, so it has to refuse these by itself.
TEST(PairingRulesTest, TheHelperRefusesNamesAStationCannotHave) {
    LoopbackStation station;
    ASSERT_TRUE(station.isValid());
    for (const QString &name : {QStringLiteral(".Cam"), QStringLiteral("."), QStringLiteral(".."),
                                QStringLiteral("Cam/1"), QString()}) {
        const auto run = station.runHelper(QStringLiteral("kestrune-checkin"), R"({"station":"x"})",
                                           {name, station.root()});
        EXPECT_EQ(run.status, 1) << name.toStdString();
        EXPECT_EQ(run.error, QByteArray("kestrune receive helper: unusable station name\n"))
            << name.toStdString();
    }
    // Looking at hidden files too is what makes this check count: a record kept under ".Cam" would
    // not show in a plain listing.
    EXPECT_EQ(QDir(station.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral(".kestrune-station-id")})
        << "no record stored: nothing but the mark pairing put in";
    // The other side of the rule: a dot at the end is allowed by nameAndFolderProblem, so the
    // helper must take it as well. Otherwise a station could be paired and then turned away.
    EXPECT_EQ(station.runHelper(QStringLiteral("kestrune-ping"), {}, {QStringLiteral("Cam."), station.root()})
                  .status,
              0);
}

// Over SFTP a lock that another pairing gives back between the request that makes it and the one
// that looks again fails the making with a plain failure: that is a free lock, tried again.
class LockGivenBackMeanwhile : public LocalPairingFiles {
public:
    using LocalPairingFiles::LocalPairingFiles;
    // When a lock stands and a race is left, this removes the lock and throws a plain failure, as
    // if its holder had given it back just then. The next attempt finds nothing there and goes
    // through to the real making. Without a file the race isn't used up, so the order of the
    // attempts doesn't matter.
    bool createExclusively(const QString &path, const QString &contents) override {
        if (racesLeft > 0 && QFileInfo::exists(path)) {
            --racesLeft;
            QFile::remove(path);
            throw PairError(QStringLiteral("SSH_FX_FAILURE — ") + path + QStringLiteral(" (Failure)"));
        }
        if (alwaysFail)
            throw PairError(QStringLiteral("SSH_FX_PERMISSION_DENIED — ") + path);
        return LocalPairingFiles::createExclusively(path, contents);
    }
    int racesLeft = 0;
    // Fails even when no lock stands, which trying again can't mend. That is the difference from a
    // race, although both reach the caller as a PairError.
    bool alwaysFail = false;
};

TEST_F(PairingSteps, ALockGivenBackBetweenTwoRequestsIsTakenNotAnError) {
    const QString lock = BackupStationPairing::lockPath(home);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lock).absolutePath()));
    // A lock counts as left behind only after 10 s here. The 300 ms of the other tests could let a
    // takeover hide whether the race itself was handled.
    const PairingLock::Rules quick{std::chrono::milliseconds(20000), std::chrono::milliseconds(10000),
                                   std::chrono::milliseconds(10), std::chrono::milliseconds(50)};
    {
        TestFiles::writeFile(lock, "held by the pairing beside this one\n");
        LockGivenBackMeanwhile files(home);
        files.racesLeft = 1;
        EXPECT_NO_THROW(
            BackupStationPairing::pair(files, target, kKey, QStringLiteral("#!/bin/sh\n"), nullptr, quick));
        // Zero shows that the race really took place. If the pairing had not met the lock at all,
        // it would have succeeded too and the test would have shown nothing.
        EXPECT_EQ(files.racesLeft, 0);
        EXPECT_TRUE(QString::fromUtf8(TestFiles::readFile(keysPath())).contains(kBody));
        EXPECT_FALSE(QFileInfo::exists(lock));
    }
    {
        // A lock that can't be made while nothing stands there is a fault of its own, told at once.
        LockGivenBackMeanwhile files(home);
        files.alwaysFail = true;
        QElapsedTimer waited;
        waited.start();
        try {
            PairingLock held(files, lock, QStringLiteral("Backup Mac"), QStringLiteral("Studio"), quick);
            ADD_FAILURE() << "the lock was made";
        } catch (const PairError &error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("SSH_FX_PERMISSION_DENIED")))
                << error.message().toStdString();
        }
        // The waiting limit is 20 s, so an answer within 10 s can't have come from waiting that
        // limit out.
        EXPECT_LT(waited.elapsed(), 10000) << "not waited for as a held lock";
    }
}

// --- the key-login test --------------------------------------------------------------------------

TEST(PairingKeyLoginTest, MapsEveryOutcomeOfThePing) {
    // The first outcomes run through the loopback station's ssh. The later ones are scripted,
    // because a lost restriction or a changed host key is told by the exit status and the error
    // text of ssh.
    LoopbackStation station;
    ASSERT_TRUE(station.isValid());
    const SSHBackupStationLink link(station.target(), QStringLiteral("/nonexistent/key"),
                                    station.knownHosts());
    LogCapture log;
    EXPECT_NO_THROW(BackupStationPairing::verifyKeyLogin(link));
    EXPECT_TRUE(log.messages(QStringLiteral("send"))
                    .contains(QStringLiteral("pair Backup Mac: key login through receive-push works")));

    // Turns the outcome into a text: the message of the error, or an empty one when the login
    // worked. A case that wrongly succeeds therefore fails its comparison instead of ending the
    // test.
    const auto message = [&link] {
        try {
            BackupStationPairing::verifyKeyLogin(link);
        } catch (const PairError &error) {
            return error.message();
        }
        return QString();
    };
    station.setKeyRefused(true);
    EXPECT_EQ(
        message(),
        QStringLiteral("Backup Mac didn’t accept the key just installed (is SSH login allowed for anna?)"));
    // The refusal is lifted before the station is made unreachable, so that each message has one
    // cause.
    station.setKeyRefused(false);
    station.setUnreachable(true);
    EXPECT_EQ(
        message(),
        QStringLiteral("Backup Mac not reachable (ssh: connect to host h port 22: Connection refused)"));

    // From here the link's ssh calls get scripted results, and the loopback station no longer
    // answers.
    const auto scripted = std::make_shared<FakeProcessRunner>();
    SSHProcess::setRunner(scripted);
    ProcessResult unrestricted;
    unrestricted.started = true;
    // 127 is the shell's status for a command it doesn't know. The login worked, but a shell tried
    // to run kestrune-ping as a program, so the forced command of the restricted line was not in
    // use.
    unrestricted.exitCode = 127;
    unrestricted.standardError = "bash: line 1: kestrune-ping: command not found\n";
    scripted->script(QStringLiteral("/usr/bin/ssh"), unrestricted);
    EXPECT_EQ(
        message(),
        QStringLiteral("Backup Mac lets this station's key in WITHOUT the Kestrune restriction (an "
                       "older line in ~/.ssh/authorized_keys there). Remove that line, then pair again."));
    ProcessResult changedKey;
    changedKey.started = true;
    // 255 is the status ssh gives for its own failures, so the text has to decide. It holds both
    // the warning of a changed host and "Permission denied", and the first must win: blaming the
    // key would send the person the wrong way.
    changedKey.exitCode = 255;
    changedKey.standardError =
        "@@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@\nPermission denied\n";
    scripted->script(QStringLiteral("/usr/bin/ssh"), changedKey);
    EXPECT_EQ(message(), QStringLiteral("NOT THE SAME COMPUTER: a different machine answers to 127.0.0.1"));
    ProcessResult odd;
    odd.started = true;
    // A status and a text that fit none of the known cases. The text is passed on with the spaces
    // and the line feed around it removed.
    odd.exitCode = 3;
    odd.standardError = "  something else  \n";
    scripted->script(QStringLiteral("/usr/bin/ssh"), odd);
    EXPECT_EQ(message(), QStringLiteral("key login failed: something else"));
}

// --- receive information ------------------------------------------------------------------------

class ReceiveInfoTest : public ::testing::Test {
protected:
    // The place below the home folder where publish writes. The tests pass the temporary folder as
    // home, so the account's own file isn't touched.
    QString path() const {
        return dir.filePath(QStringLiteral("Library/Application Support/Kestrune/receive.json"));
    }
    QTemporaryDir dir;
};

// publish compares what it would write with what the file says. A call with the same values has to
// leave no trace, neither a write nor a line in the log.
TEST_F(ReceiveInfoTest, PublishWritesOnlyWhatChanged) {
    LogCapture log;
    ReceiveInfo::publish(QStringLiteral("/srv/Backups"), QStringLiteral("Kestrune v1.0 (7)"), dir.path());
    const QByteArray written = TestFiles::readFile(path());
    EXPECT_EQ(ReceiveInfo::decode(written), (ReceiveInfo{"/srv/Backups", "Kestrune v1.0 (7)"}));
    // Fixes the order of the fields, so the same values give the same text. Both fields are known
    // to be there from the decoding above, so a position of -1 can't make this pass.
    EXPECT_LT(written.indexOf("appVersion"), written.indexOf("destination"));
    EXPECT_TRUE(written.contains('\n'));
    EXPECT_EQ(log.messages(QStringLiteral("receive")),
              QStringList{"remote stations that pair will send into /srv/Backups (receive.json updated)"});

    log.clear();
    ReceiveInfo::publish(QStringLiteral("/srv/Backups"), QStringLiteral("Kestrune v1.0 (7)"), dir.path());
    EXPECT_TRUE(log.entries().isEmpty()) << "unchanged: no write, no line";
    // The destination is unchanged and the version alone differs, which is enough for a new write.
    ReceiveInfo::publish(QStringLiteral("/srv/Backups"), QStringLiteral("Kestrune v1.1 (8)"), dir.path());
    EXPECT_EQ(ReceiveInfo::decode(TestFiles::readFile(path()))->appVersion,
              QStringLiteral("Kestrune v1.1 (8)"));
    EXPECT_EQ(log.entries().size(), 1);

    // With an empty destination, or none at all, the file keeps the last one it had. Stations that
    // pair meanwhile still learn where backups went.
    ReceiveInfo::publish(QString(), QStringLiteral("Kestrune v1.1 (8)"), dir.path());
    ReceiveInfo::publish(std::nullopt, QStringLiteral("Kestrune v1.1 (8)"), dir.path());
    EXPECT_EQ(ReceiveInfo::decode(TestFiles::readFile(path()))->destination, QStringLiteral("/srv/Backups"));

    // The destination is the same as the one published, so a comparison of that field alone would
    // leave the file. It can't be decoded without appVersion, and a file that can't be decoded
    // counts as changed.
    TestFiles::writeFile(path(), "{\"destination\":\"/srv/Backups\"}");
    ReceiveInfo::publish(QStringLiteral("/srv/Backups"), QStringLiteral("Kestrune v1.1 (8)"), dir.path());
    EXPECT_TRUE(ReceiveInfo::decode(TestFiles::readFile(path()))) << "a file without appVersion is rewritten";
}

// What is no receive.json under its name is neither waited on nor written into: a pipe there, or a link
// to one (standing in for a link to a device, which a faulty save run as root would replace), is left as
// it was and the failure logged; a 4 GiB file is refused unread and replaced.
TEST_F(ReceiveInfoTest, WhatIsNoRegularFileIsNeitherReadNorWrittenThrough) {
    // The three kinds need two answers. The sparse file is a regular one that is too large, so it
    // may be replaced; the pipe and the link to one must still be there afterwards.
    for (const OddFiles::Kind kind :
         {OddFiles::Kind::pipe, OddFiles::Kind::linkToPipe, OddFiles::Kind::sparse}) {
        SCOPED_TRACE(OddFiles::name(kind));
        QDir(QFileInfo(path()).absolutePath()).removeRecursively();
        OddFiles::make(kind, path());
        const mode_t before = OddFiles::typeOf(path());
        // Opening a pipe to read waits until someone opens it to write, so a mistake here would
        // hang the test. The watchdog covers both places where a pipe may stand and tells
        // afterwards whether it had to step in.
        OddFiles::PipeWatchdog watchdog({path(), OddFiles::pipeBeside(path())});
        LogCapture log;
        ReceiveInfo::publish(QStringLiteral("/srv/Backups"), QStringLiteral("Kestrune v1.0 (7)"), dir.path());
        watchdog.stop();
        EXPECT_FALSE(watchdog.fired()) << "publishing waited on the pipe";
        if (kind == OddFiles::Kind::sparse) {
            EXPECT_EQ(ReceiveInfo::decode(TestFiles::readFile(path())),
                      (ReceiveInfo{"/srv/Backups", "Kestrune v1.0 (7)"}));
            continue;
        }
        EXPECT_EQ(OddFiles::typeOf(path()), before);
        // For the link, the pipe it points to must still be a pipe. For the plain pipe nothing was
        // beside it, and a type of 0 shows that nothing has been put there.
        EXPECT_EQ(OddFiles::typeOf(OddFiles::pipeBeside(path())),
                  kind == OddFiles::Kind::linkToPipe ? mode_t(S_IFIFO) : mode_t(0));
        EXPECT_EQ(log.messages(QStringLiteral("receive")),
                  QStringList{"couldn't write receive.json: Not a regular file"});
    }
}

// A receive.json linked in from another folder is updated there.
TEST_F(ReceiveInfoTest, ALinkToAFileInAnotherFolderIsUpdatedThere) {
    const QString elsewhere = dir.filePath(QStringLiteral("Shared/receive.json"));
    TestFiles::writeFile(elsewhere, "{}");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    // Replacing a file by renaming a new one over its path would put a regular file where the link
    // was and leave the shared file as it was. The checks below look at both ends: the link is
    // still a link, and the file behind it has the new values.
    ASSERT_TRUE(QFile::link(elsewhere, path()));
    ReceiveInfo::publish(QStringLiteral("/srv/Backups"), QStringLiteral("Kestrune v1.0 (7)"), dir.path());
    EXPECT_EQ(OddFiles::typeOf(path()), mode_t(S_IFLNK));
    EXPECT_EQ(ReceiveInfo::decode(TestFiles::readFile(elsewhere)),
              (ReceiveInfo{"/srv/Backups", "Kestrune v1.0 (7)"}));
}

// The station reads the Backup Station's receive.json to propose a folder for itself. The file
// goes from missing to unreadable to usable, and the first two give different messages, since the
// person has to do different things about them.
TEST_F(ReceiveInfoTest, ProposingAndResolvingTheStationFolder) {
    LocalPairingFiles files(dir.path() + QLatin1Char('/'));
    BackupStationTarget target{"anna", "backup.local", std::nullopt, "Backup Mac", QString(), "Studio"};
    // Gives the message of the error, or an empty text if a folder was found. It takes the target
    // as const, so a failed attempt can't leave a folder in it for the next one.
    const auto failure = [&](const BackupStationTarget &t) {
        try {
            ReceiveInfo::resolveRemoteRoot(t, files);
        } catch (const PairError &error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_FALSE(ReceiveInfo::remoteDestination(files));
    EXPECT_EQ(failure(target),
              QStringLiteral("Backup Mac hasn’t said where its backups go — open Kestrune there (as a "
                             "Backup Station, with a destination set), then pair again"));

    TestFiles::writeFile(path(), "{\"destination\":\"/srv/Backups/\"}");
    EXPECT_FALSE(ReceiveInfo::remoteDestination(files)) << "no appVersion: unreadable";
    EXPECT_EQ(
        failure(target),
        QStringLiteral("Backup Mac’s receive.json can’t be read — open Kestrune there, then pair again"));

    // The final slash is dropped before the name is added: /srv/Backups/ gives /srv/Backups and
    // then /srv/Backups/Studio, without a double slash. The log message shows the destination as
    // the file has it.
    TestFiles::writeFile(path(), ReceiveInfo{"/srv/Backups/", "Kestrune v1"}.encoded());
    EXPECT_EQ(ReceiveInfo::remoteDestination(files), QStringLiteral("/srv/Backups"));
    LogCapture log;
    EXPECT_EQ(ReceiveInfo::resolveRemoteRoot(target, files).remoteRoot,
              QStringLiteral("/srv/Backups/Studio"));
    EXPECT_EQ(log.messages(QStringLiteral("send")),
              QStringList{"pair: Backup Mac backs up into /srv/Backups/ — this station's folder there: "
                          "/srv/Backups/Studio"});

    // The root is the exception to dropping the final slash, since nothing would be left of it.
    // Adding the name must then give /Studio and not //Studio.
    TestFiles::writeFile(path(), ReceiveInfo{"/", "Kestrune v1"}.encoded());
    EXPECT_EQ(ReceiveInfo::remoteDestination(files), QStringLiteral("/"));
    EXPECT_EQ(ReceiveInfo::resolveRemoteRoot(target, files).remoteRoot, QStringLiteral("/Studio"));

    files.calls.clear();
    // A folder that is already chosen wins over what the Backup Station proposes. The target comes
    // back as it was, and the calls cleared just before show that receive.json was not even looked
    // at.
    target.remoteRoot = QStringLiteral("/chosen/Studio");
    EXPECT_EQ(ReceiveInfo::resolveRemoteRoot(target, files), target);
    EXPECT_TRUE(files.calls.isEmpty()) << "nothing is read for a target with a folder";
}

} // namespace
