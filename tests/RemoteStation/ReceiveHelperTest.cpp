#include "EmptyWritersRecord.h"
#include "LogCapture.h"
#include "LoopbackStation.h"
#include "OddFiles.h"
#include "ProcessTree.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include "Copy/CancelFlag.h"
#include "Platform/PrivateTempFiles.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendFolderTree.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHTimeLimits.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString everythingBelow(const QString &folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found.join(QLatin1Char('\n'));
}

// A file sent under one of the Backup Station's own folder names is never placed, and the station is told
// so: the send ends as one that left files behind.
bool toldKeptForItself(const QString &error, const QString &path) {
    return error.contains(
        QStringLiteral("kestrune receive: \"") + path +
        QStringLiteral("\" not placed: a name on its path is one the Backup Station keeps for itself\n"));
}

class ReceiveHelper : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(station.isValid()) << "the program carries no receive helper";
        ASSERT_TRUE(QDir().mkpath(station.root()));
        // A folder outside the station folder that no command may reach.
        outside = station.folder() + QStringLiteral("/outside");
        TestFiles::writeFile(outside + QStringLiteral("/secret.jpg"), "secret");
        TestFiles::writeFile(station.root() + QStringLiteral("/Cam A/a.jpg"), "aaaa");
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                            QFile::encodeName(station.root() + QStringLiteral("/link")).constData()),
                  0);
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                            QFile::encodeName(station.root() + QStringLiteral("/Cam A/inner")).constData()),
                  0);
    }

    QString logText() const {
        return QString::fromUtf8(
            TestFiles::readFile(QDir::homePath() + QStringLiteral("/Library/Logs/Quor/receive-push.log")));
    }

    LoopbackStation station;
    QString outside;
};

TEST_F(ReceiveHelper, RefusesEveryOtherForm) {
    const QString root = station.root();
    const QString flags = QStringLiteral("-tRe.LsfxCIvu");
    struct Case {
        QString label;
        std::optional<QString> command;
    };
    const QList<Case> cases{
        {"no command at all (a login shell)", std::nullopt},
        {"empty command", QString()},
        {"a shell command", QStringLiteral("sh -c id")},
        {"a command list", QStringLiteral("kestrune-ping; id")},
        {"ping with more words", QStringLiteral("kestrune-ping now")},
        {"ping with a line break", QStringLiteral("kestrune-ping\nid")},
        {"scp", QStringLiteral("scp -t /tmp")},
        {"sftp", QStringLiteral("internal-sftp")},
        {"list without a folder", QStringLiteral("kestrune-list")},
        {"list of an empty name", QStringLiteral("kestrune-list ")},
        {"list of an absolute path", QStringLiteral("kestrune-list /etc")},
        {"list of the parent", QStringLiteral("kestrune-list ..")},
        {"list through ..", QStringLiteral("kestrune-list Cam A/../../outside")},
        {"list of a dot component", QStringLiteral("kestrune-list ./Cam A")},
        {"list of an empty component", QStringLiteral("kestrune-list Cam A//x")},
        {"list of a trailing slash", QStringLiteral("kestrune-list Cam A/")},
        {"list of an option", QStringLiteral("kestrune-list -newer")},
        {"list with a tab", QStringLiteral("kestrune-list Cam\tA")},
        {"list with a carriage return", QStringLiteral("kestrune-list Cam A\r")},
        {"list through a link", QStringLiteral("kestrune-list link")},
        {"list through an inner link", QStringLiteral("kestrune-list Cam A/inner")},
        {"list of the check-in folder", QStringLiteral("kestrune-list .kestrune-stations")},
        {"list of a file", QStringLiteral("kestrune-list Cam A/a.jpg")},
        {"check-in with a name", QStringLiteral("kestrune-checkin Other")},
        {"rsync sender", QStringLiteral("rsync --server --sender -vlogDtpre.iLsfxCIvu . %1/").arg(root)},
        {"rsync sender late", QStringLiteral("rsync --server %1 --sender . %2/").arg(flags, root)},
        {"rsync with links", QStringLiteral("rsync --server -tRle.LsfxCIvu . %1/").arg(root)},
        {"rsync keeping dir links", QStringLiteral("rsync --server -tRKe.LsfxCIvu . %1/").arg(root)},
        {"rsync copying links", QStringLiteral("rsync --server -tRLe.LsfxCIvu . %1/").arg(root)},
        {"rsync with permissions and owners",
         QStringLiteral("rsync --server -tpoge.LsfxCIvu . %1/").arg(root)},
        {"rsync protecting args", QStringLiteral("rsync --server -se.LsfxCIvu . %1/").arg(root)},
        {"rsync deleting", QStringLiteral("rsync --server %1 --delete . %2/").arg(flags, root)},
        {"rsync removing sources",
         QStringLiteral("rsync --server %1 --remove-source-files . %2/").arg(flags, root)},
        {"rsync reading a file list",
         QStringLiteral("rsync --server %1 --files-from=/etc/passwd . %2/").arg(flags, root)},
        {"rsync with a temp dir", QStringLiteral("rsync --server %1 --temp-dir=/tmp . %2/").arg(flags, root)},
        {"rsync with an empty idle limit",
         QStringLiteral("rsync --server %1 --timeout= . %2/").arg(flags, root)},
        {"rsync with a word for an idle limit",
         QStringLiteral("rsync --server %1 --timeout=$(id) . %2/").arg(flags, root)},
        {"rsync with no idle limit", QStringLiteral("rsync --server %1 --timeout=0 . %2/").arg(flags, root)},
        {"rsync with an idle limit of days",
         QStringLiteral("rsync --server %1 --timeout=999999 . %2/").arg(flags, root)},
        {"rsync with two idle limits",
         QStringLiteral("rsync --server %1 --timeout=60 --timeout=60 . %2/").arg(flags, root)},
        {"rsync with a bare dash", QStringLiteral("rsync --server - . %1/").arg(root)},
        {"rsync with a plain word", QStringLiteral("rsync --server evil . %1/").arg(root)},
        {"rsync without flags", QStringLiteral("rsync --server . %1/").arg(root)},
        {"rsync without a destination", QStringLiteral("rsync --server %1 .").arg(flags)},
        {"rsync with an empty destination", QStringLiteral("rsync --server %1 . ").arg(flags)},
        {"rsync with two blanks", QStringLiteral("rsync --server  %1 . %2/").arg(flags, root)},
        {"rsync into /etc", QStringLiteral("rsync --server %1 . /etc/").arg(flags)},
        {"rsync into a relative folder", QStringLiteral("rsync --server %1 . Backups/").arg(flags)},
        {"rsync into the parent", QStringLiteral("rsync --server %1 . %2/../").arg(flags, root)},
        {"rsync through ..", QStringLiteral("rsync --server %1 . %2/x/../../outside/").arg(flags, root)},
        {"rsync into a sibling with the same prefix",
         QStringLiteral("rsync --server %1 . %2x/").arg(flags, root)},
        {"rsync through a link", QStringLiteral("rsync --server %1 . %2/link/").arg(flags, root)},
        {"rsync through an escaped link",
         QStringLiteral("rsync --server %1 . %2/Cam\\ A/inner/").arg(flags, root)},
        {"rsync into the check-in folder",
         QStringLiteral("rsync --server %1 . %2/.kestrune-stations/").arg(flags, root)},
        {"rsync into a file", QStringLiteral("rsync --server %1 . %2/Cam\\ A/a.jpg/").arg(flags, root)},
        {"rsync with a line break", QStringLiteral("rsync --server %1 . %2/\nid").arg(flags, root)},
        {"rsync through another path", QStringLiteral("/usr/bin/rsync --server %1 . %2/").arg(flags, root)},
    };
    const QString before = everythingBelow(station.folder());
    for (const Case &c : cases) {
        const auto run = station.runHelper(c.command);
        EXPECT_EQ(run.status, 1) << c.label.toStdString();
        EXPECT_TRUE(run.error.startsWith("kestrune receive helper: "))
            << c.label.toStdString() << ": " << run.error.toStdString();
        EXPECT_TRUE(run.output.isEmpty()) << c.label.toStdString();
    }
    EXPECT_EQ(everythingBelow(station.folder()), before) << "nothing was made, changed or removed";
    EXPECT_EQ(TestFiles::readFile(outside + QStringLiteral("/secret.jpg")), QByteArray("secret"));
    EXPECT_TRUE(logText().contains(QStringLiteral(" Studio refused")));
}

// The gate hands the receive tool exactly the folder a station named, and turns away the Backup Station's
// own folders in any letter case, whoever spells them: a tool that only prints its words stands in for the
// real one, so that what the gate alone lets through is seen.
TEST_F(ReceiveHelper, TheGateHandsOnTheFolderAsNamedAndRefusesTheBackupStationsOwn) {
    const QString words = station.folder() + QStringLiteral("/words.sh");
    TestFiles::writeFile(words, "#!/bin/sh\nfor word; do printf '%s|' \"$word\"; done\n");
    ASSERT_EQ(::chmod(QFile::encodeName(words).constData(), 0755), 0);
    QByteArray helper = TestFiles::readFile(station.helper());
    const qsizetype at = helper.indexOf("\nreceive_tool=");
    ASSERT_GE(at, 0);
    helper.replace(at, helper.indexOf('\n', at + 1) - at,
                   "\nreceive_tool='" + QFile::encodeName(words) + "'");
    TestFiles::writeFile(station.helper(), helper);
    const QString root = station.root();
    const QString rsync = QStringLiteral("rsync --server -tRe.LsfxCIvu . ") + root + QLatin1Char('/');
    const QByteArray received = "receive|Studio|" + QFile::encodeName(root) + '|';
    const QByteArray listed = "list-named|" + QFile::encodeName(root) + '|';
    struct Case {
        QString command;
        QByteArray handedOn; // empty: refused as one of the Backup Station's own folders
    };
    const QList<Case> cases{
        {"kestrune-list-named Cam A", listed + "Cam A|"},
        {"kestrune-list-named .kestrune-stationsx/a", listed + ".kestrune-stationsx/a|"},
        {"kestrune-list-named kestrune-replaced", listed + "kestrune-replaced|"},
        {"kestrune-list-named a/.kestrune-station-idx", listed + "a/.kestrune-station-idx|"},
        {"kestrune-list-named .kestrune-stations", {}},
        {"kestrune-list-named a/.KESTRUNE-Replaced", {}},
        {"kestrune-list-named a/.Kestrune-Receiving/b", {}},
        {"kestrune-list-named .kestrune-STATION-ID", {}},
        {rsync + QStringLiteral("Cam\\ A/"), received + "Cam A|-tRe.LsfxCIvu|"},
        {rsync + QStringLiteral("CamA/"), received + "CamA|-tRe.LsfxCIvu|"},
        {rsync + QStringLiteral("a\\\\b/"), received + "a\\b|-tRe.LsfxCIvu|"},
        {rsync + QStringLiteral("x/.kestrune-receivinG/"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const auto run = station.runHelper(c.command);
        if (c.handedOn.isEmpty()) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.error,
                      QByteArray("kestrune receive helper: that folder is kept by the Backup Station\n"));
            EXPECT_TRUE(run.output.isEmpty());
        } else {
            EXPECT_EQ(run.status, 0) << run.error.toStdString();
            EXPECT_EQ(run.output, c.handedOn);
        }
    }
}

TEST_F(ReceiveHelper, RefusesUnusableArguments) {
    const QString root = station.root();
    const QList<QStringList> arguments{
        {},
        {QStringLiteral("Studio")},
        {QStringLiteral("Studio"), root, QStringLiteral("extra")},
        {QString(), root},
        {QStringLiteral("Stu/dio"), root},
        {QStringLiteral(".."), root},
        {QStringLiteral("Stu\ndio"), root},
        {QStringLiteral("Studio"), QStringLiteral("Backups/Studio")},
        {QStringLiteral("Studio"), station.destination() + QStringLiteral("/../Studio")},
        {QStringLiteral("Studio"), root + QStringLiteral("\t")},
    };
    for (const QStringList &args : arguments) {
        // An empty list would mean the helper's default arguments; run it with none at all instead.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSH_ORIGINAL_COMMAND"), QStringLiteral("kestrune-ping"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/bin/sh"), QStringList{station.helper()} + args);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 1) << args.join('|').toStdString();
        EXPECT_FALSE(process.readAllStandardOutput().contains("kestrune-receive-ok"))
            << args.join('|').toStdString();
    }
}

TEST_F(ReceiveHelper, NeverEvaluatesTheCommandText) {
    const QString canary = station.folder() + QStringLiteral("/canary");
    for (const QString &folder :
         {QStringLiteral("$(touch %1)").arg(canary), QStringLiteral("`touch %1`").arg(canary),
          QStringLiteral("x; touch %1").arg(canary), QStringLiteral("*")}) {
        const auto run = station.runHelper(QStringLiteral("kestrune-list ") + folder);
        EXPECT_TRUE(run.status == 0 || run.status == 1) << folder.toStdString();
        EXPECT_TRUE(run.output.isEmpty()) << folder.toStdString() << " names no folder here";
    }
    EXPECT_FALSE(QFileInfo::exists(canary));
}

TEST_F(ReceiveHelper, AnswersThePing) {
    const auto run = station.runHelper(QStringLiteral("kestrune-ping"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, QByteArray("kestrune-receive-ok\n"));
    EXPECT_TRUE(run.error.isEmpty());
}

TEST_F(ReceiveHelper, ListsRegularFilesBelowTheFolderOnly) {
    TestFiles::writeFile(station.root() + QStringLiteral("/top.jpg"), "12345");
    TestFiles::writeFile(station.root() + QStringLiteral("/Cam A/sub/b c.jpg"), "bb");
    TestFiles::writeFile(station.root() + QStringLiteral("/Cam A/two\nlines.jpg"), "forged");
    TestFiles::writeFile(station.root() + QStringLiteral("/.kestrune-stations/Studio.json"), "{}");
    ASSERT_EQ(::symlink("../top.jpg",
                        QFile::encodeName(station.root() + QStringLiteral("/Cam A/alias.jpg")).constData()),
              0);

    const auto cam = station.runHelper(QStringLiteral("kestrune-list Cam A"));
    ASSERT_EQ(cam.status, 0) << cam.error.toStdString();
    const StationListing listing = SSHBackupStationLink::parseListAnswer(QString::fromUtf8(cam.output));
    EXPECT_EQ(QSet<QString>(listing.keyBegin(), listing.keyEnd()),
              (QSet<QString>{QStringLiteral("a.jpg"), QStringLiteral("sub/b c.jpg")}));
    EXPECT_EQ(listing.value(QStringLiteral("a.jpg")).size, 4);
    const QFileInfo info(station.root() + QStringLiteral("/Cam A/a.jpg"));
    EXPECT_LE(std::abs(listing.value(QStringLiteral("a.jpg")).modified.msecsTo(info.lastModified())), 1);

    const auto top = station.runHelper(QStringLiteral("kestrune-list ."));
    ASSERT_EQ(top.status, 0);
    const StationListing all = SSHBackupStationLink::parseListAnswer(QString::fromUtf8(top.output));
    EXPECT_TRUE(all.contains(QStringLiteral("top.jpg")));
    EXPECT_TRUE(all.contains(QStringLiteral("Cam A/sub/b c.jpg")));
    EXPECT_FALSE(all.contains(QStringLiteral(".kestrune-stations/Studio.json")));
    for (const QString &path : all.keys())
        EXPECT_FALSE(path.contains(QStringLiteral("secret"))) << "no link was followed";

    const auto missing = station.runHelper(QStringLiteral("kestrune-list New Folder/Deeper"));
    EXPECT_EQ(missing.status, 0) << "a folder that is not there yet is empty";
    EXPECT_TRUE(missing.output.isEmpty());
}

// What a station asks before it deletes: the bytes of regular files below the folder, reached through
// real folders only; a link, a folder of the Backup Station's own or a name leading out answers nothing.
TEST_F(ReceiveHelper, HashesOnlyRegularFilesReachedWithoutALink) {
    const QString cam = station.root() + QStringLiteral("/Cam A");
    TestFiles::writeFile(cam + QStringLiteral("/a b.jpg"), "abc");
    TestFiles::writeFile(cam + QStringLiteral("/sub/-dash\\.jpg"), "");
    TestFiles::writeFile(cam + QStringLiteral("/.kestrune-replaced/x/kept.jpg"), "kept");
    TestFiles::writeFile(station.root() + QStringLiteral("/outside.jpg"), "outside");
    ASSERT_EQ(::symlink("a b.jpg", QFile::encodeName(cam + QStringLiteral("/alias.jpg")).constData()), 0);
    ASSERT_EQ(::symlink("sub", QFile::encodeName(cam + QStringLiteral("/linked")).constData()), 0);

    const QStringList asked{"a b.jpg",        "sub/-dash\\.jpg",
                            "alias.jpg",      "linked/-dash\\.jpg",
                            "../outside.jpg", ".kestrune-replaced/x/kept.jpg",
                            "missing.jpg",    "sub"};
    const auto run =
        station.runHelper(QStringLiteral("kestrune-sums Cam A"), asked.join('\n').toUtf8() + '\n');
    ASSERT_EQ(run.status, 0) << run.error.toStdString();
    const QHash<QString, QByteArray> hashes = SSHBackupStationLink::parseHashAnswer(run.output);
    const auto sha = [](const QByteArray &bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    };
    EXPECT_EQ(hashes, (QHash<QString, QByteArray>{{"a b.jpg", sha("abc")}, {"sub/-dash\\.jpg", sha("")}}));

    // The station's side reads its own copy the same way, and only while it is the file walked.
    SendFolderTree tree(cam);
    ASSERT_TRUE(tree.isOpen());
    const auto stamp = tree.stamp(QStringLiteral("a b.jpg"));
    ASSERT_TRUE(stamp);
    EXPECT_EQ(tree.contentHash(QStringLiteral("a b.jpg"), *stamp), sha("abc"));
    SendFolderTree::Stamp other = *stamp;
    other.mtime.tv_nsec = (other.mtime.tv_nsec + 1) % 1000000000;
    EXPECT_EQ(tree.contentHash(QStringLiteral("a b.jpg"), other), std::nullopt);
    EXPECT_EQ(tree.contentHash(QStringLiteral("alias.jpg"), *stamp), std::nullopt);

    // With the listing after a transfer: the list, a NUL, then the same sums.
    const auto both =
        station.runHelper(QStringLiteral("kestrune-list-sums Cam A"), asked.join('\n').toUtf8() + '\n');
    ASSERT_EQ(both.status, 0) << both.error.toStdString();
    const qsizetype end = both.output.indexOf('\0');
    ASSERT_GE(end, 0);
    const StationListing listed =
        SSHBackupStationLink::parseListAnswer(QString::fromUtf8(both.output.left(end)));
    EXPECT_TRUE(listed.contains(QStringLiteral("a b.jpg")) &&
                listed.contains(QStringLiteral("sub/-dash\\.jpg")));
    EXPECT_FALSE(listed.contains(QStringLiteral("alias.jpg")) ||
                 listed.contains(QStringLiteral("linked/-dash\\.jpg")));
    EXPECT_EQ(SSHBackupStationLink::parseHashAnswer(both.output.mid(end + 1)), hashes);
    EXPECT_EQ(station.runHelper(QStringLiteral("kestrune-list-sums Not There"), "a b.jpg\n").output,
              QByteArray(1, '\0'));

    EXPECT_EQ(station.runHelper(QStringLiteral("kestrune-sums ../Other"), "a\n").status, 1);
    EXPECT_EQ(station.runHelper(QStringLiteral("kestrune-sums .kestrune-stations"), "a\n").status, 1);
}

// The names of a question are checked and opened in one step: a folder on the way swapped for a link,
// or a file swapped for a pipe, while the helper works on an earlier name, never gives the bytes of a
// file outside the station folder, and never leaves the helper waiting for a writer.
TEST_F(ReceiveHelper, FileQuestionsReadWhatTheyOpenedWhateverIsSwappedIn) {
    const QString cam = station.root() + QStringLiteral("/Cam A");
    const QString first = cam + QStringLiteral("/0 first.jpg");
    constexpr qint64 kFirstSize = qint64(512) << 20;
    // Long enough to read that the swap happens while the helper is still at it.
    {
        QFile file(first);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kFirstSize));
    }
    TestFiles::writeFile(cam + QStringLiteral("/sub/x.jpg"), "inside");
    TestFiles::writeFile(outside + QStringLiteral("/x.jpg"), "outside");
    TestFiles::writeFile(cam + QStringLiteral("/pipe.jpg"), "regular");
    const auto sha = [](const QByteArray &bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    };
    QCryptographicHash zeros(QCryptographicHash::Sha256);
    const QByteArray block(1 << 20, '\0');
    for (qint64 done = 0; done < kFirstSize; done += block.size())
        zeros.addData(block);
    const QByteArray firstHash = zeros.result().toHex();

    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(first).constData(), IN_OPEN), 0);

    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSH_ORIGINAL_COMMAND"), QStringLiteral("kestrune-sums Cam A"));
    helper.setProcessEnvironment(environment);
    helper.start(QStringLiteral("/bin/sh"), {station.helper(), QStringLiteral("Studio"), station.root()});
    ASSERT_TRUE(helper.waitForStarted(10000));
    helper.write("0 first.jpg\nsub/x.jpg\npipe.jpg\n");
    ASSERT_TRUE(helper.waitForBytesWritten(10000));
    helper.closeWriteChannel();

    // Once the helper has opened the first file, the way to the second becomes a link out of the
    // station folder and the third a pipe nobody writes to.
    bool opened = false;
    QElapsedTimer waited;
    waited.start();
    while (!opened && waited.elapsed() < 30000 && !helper.waitForFinished(0)) {
        char events[4096];
        opened = ::read(watch, events, sizeof events) > 0;
        if (!opened)
            ::usleep(200);
    }
    ::close(watch);
    ASSERT_TRUE(opened) << "the helper never opened the first file";
    ASSERT_TRUE(QDir().rename(cam + QStringLiteral("/sub"), cam + QStringLiteral("/sub.moved")));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(cam + QStringLiteral("/sub")).constData()),
              0);
    ASSERT_TRUE(QFile::remove(cam + QStringLiteral("/pipe.jpg")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(cam + QStringLiteral("/pipe.jpg")).constData(), 0644), 0);

    const bool ended = helper.waitForFinished(30000);
    if (!ended) {
        helper.kill();
        helper.waitForFinished(5000);
    }
    EXPECT_TRUE(ended) << "the helper waits on the pipe";
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    const QHash<QString, QByteArray> hashes =
        SSHBackupStationLink::parseHashAnswer(helper.readAllStandardOutput());
    EXPECT_EQ(hashes.value(QStringLiteral("0 first.jpg")), firstHash);
    EXPECT_NE(hashes.value(QStringLiteral("sub/x.jpg")), sha("outside")) << "a file outside was read";
    EXPECT_NE(hashes.value(QStringLiteral("pipe.jpg")), sha(""));
    for (auto it = hashes.cbegin(); it != hashes.cend(); ++it)
        EXPECT_TRUE(it.value() == firstHash || it.value() == sha("inside") || it.value() == sha("regular"))
            << it.key().toStdString();
}

// Only regular files are answered: a pipe or a device is never opened for reading and waited on; a
// question larger than 4 MiB is refused before anything is read; the Backup Station's own folders,
// wherever they are, are neither listed nor answered.
TEST_F(ReceiveHelper, FileQuestionsRefusePipesDevicesOversizedQuestionsAndTheStationsOwnFolders) {
    const QString cam = station.root() + QStringLiteral("/Cam A");
    ASSERT_EQ(::mkfifo(QFile::encodeName(cam + QStringLiteral("/pipe.jpg")).constData(), 0644), 0);
    const bool devices = ::geteuid() == 0;
    if (devices) {
        // Reading these would never end, or would take a terminal over.
        ASSERT_EQ(::mknod(QFile::encodeName(cam + QStringLiteral("/zero.jpg")).constData(), S_IFCHR | 0644,
                          makedev(1, 5)),
                  0);
        ASSERT_EQ(::mknod(QFile::encodeName(cam + QStringLiteral("/tty.jpg")).constData(), S_IFCHR | 0644,
                          makedev(5, 0)),
                  0);
    }
    for (const QString &kept : {QStringLiteral(".kestrune-replaced/2026_Studio_1/a.jpg"),
                                QStringLiteral("sub/.kestrune-replaced/2026_Studio_2/b.jpg"),
                                QStringLiteral(".kestrune-stations/Studio.json"),
                                QStringLiteral(".kestrune-receiving/123/.c.jpg.AbCdEf")})
        TestFiles::writeFile(cam + QLatin1Char('/') + kept, "kept");
    TestFiles::writeFile(cam + QStringLiteral("/sub/b.jpg"), "b");

    const QByteArray question =
        "pipe.jpg\nzero.jpg\ntty.jpg\na.jpg\n.kestrune-replaced/2026_Studio_1/a.jpg\n"
        "sub/.kestrune-replaced/2026_Studio_2/b.jpg\n.kestrune-receiving/123/.c.jpg.AbCdEf\n"
        "sub/b.jpg\n";
    for (const QString &command :
         {QStringLiteral("kestrune-sums Cam A"), QStringLiteral("kestrune-list-sums Cam A")}) {
        SCOPED_TRACE(command.toStdString());
        QElapsedTimer took;
        took.start();
        const auto run = station.runHelper(command, question);
        EXPECT_LT(took.elapsed(), 30000);
        ASSERT_EQ(run.status, 0) << run.error.toStdString();
        const qsizetype end = command.contains(QStringLiteral("list")) ? run.output.indexOf('\0') : -1;
        const QHash<QString, QByteArray> hashes =
            SSHBackupStationLink::parseHashAnswer(run.output.mid(end + 1));
        EXPECT_EQ(QSet<QString>(hashes.keyBegin(), hashes.keyEnd()),
                  (QSet<QString>{QStringLiteral("a.jpg"), QStringLiteral("sub/b.jpg")}));
        if (end >= 0) {
            const StationListing listed =
                SSHBackupStationLink::parseListAnswer(QString::fromUtf8(run.output.left(end)));
            EXPECT_EQ(QSet<QString>(listed.keyBegin(), listed.keyEnd()),
                      (QSet<QString>{QStringLiteral("a.jpg"), QStringLiteral("sub/b.jpg")}));
        }
    }
    const auto listed = station.runHelper(QStringLiteral("kestrune-list Cam A"));
    ASSERT_EQ(listed.status, 0);
    const StationListing listing = SSHBackupStationLink::parseListAnswer(QString::fromUtf8(listed.output));
    EXPECT_EQ(QSet<QString>(listing.keyBegin(), listing.keyEnd()),
              (QSet<QString>{QStringLiteral("a.jpg"), QStringLiteral("sub/b.jpg")}));
    for (const char *folder : {".kestrune-replaced", "sub/.kestrune-replaced", ".kestrune-receiving"})
        EXPECT_EQ(station.runHelper(QStringLiteral("kestrune-list Cam A/") + QLatin1String(folder)).status, 1)
            << folder;

    // 4 MiB of names is the most; one byte more is refused.
    QByteArray most = "sub/b.jpg\n";
    most += QByteArray((4 << 20) - most.size() - 1, 'x') + '\n';
    ASSERT_EQ(most.size(), 4 << 20);
    const auto atMost = station.runHelper(QStringLiteral("kestrune-sums Cam A"), most);
    EXPECT_EQ(atMost.status, 0) << atMost.error.toStdString();
    EXPECT_TRUE(SSHBackupStationLink::parseHashAnswer(atMost.output).contains(QStringLiteral("sub/b.jpg")));
    const auto tooMany = station.runHelper(QStringLiteral("kestrune-sums Cam A"), most + "a");
    EXPECT_EQ(tooMany.status, 1);
    EXPECT_TRUE(tooMany.error.contains("too many names at once")) << tooMany.error.toStdString();
    EXPECT_TRUE(tooMany.output.isEmpty());
}

TEST_F(ReceiveHelper, StoresTheCheckInUnderItsOwnStationName) {
    const QByteArray record = "{\"station\":\"Other\",\"ok\":true}";
    const auto run = station.runHelper(QStringLiteral("kestrune-checkin"), record);
    ASSERT_EQ(run.status, 0) << run.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/.kestrune-stations/Studio.json")),
              record);
    EXPECT_EQ(QDir(station.root() + QStringLiteral("/.kestrune-stations"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Studio.json")})
        << "no temporary file is left";
    EXPECT_TRUE(logText().contains(QStringLiteral(" Studio checkin")));
}

// Stations that send into one folder share its check-in folder: each check-in leaves every station's
// record (and a check-in still being written) where it is, and takes away only what no check-in
// writes.
TEST_F(ReceiveHelper, StationsSendingIntoOneFolderKeepEachOthersRecords) {
    const QString checkins = station.root() + QStringLiteral("/.kestrune-stations");
    const QString elsewhere = outside + QStringLiteral("/kept.json");
    TestFiles::writeFile(elsewhere, "{}");
    TestFiles::writeFile(checkins + QStringLiteral("/.checkin.4242.tmp"), "{\"half\":");
    TestFiles::writeFile(checkins + QStringLiteral("/.Dot.json"), "{\"dot\":1}");
    TestFiles::writeFile(checkins + QStringLiteral("/notes.txt"), "planted");
    TestFiles::writeFile(checkins + QStringLiteral("/Folder.json/inside.json"), "{}");
    ASSERT_TRUE(QDir().mkpath(checkins + QStringLiteral("/Empty")));
    ASSERT_TRUE(OddFiles::makePipe(checkins + QStringLiteral("/Pipe.json")));
    for (const char *link : {"/Link.json", "/.checkin.1.tmp"})
        ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                            QFile::encodeName(checkins + QString::fromUtf8(link)).constData()),
                  0);

    const QStringList names{QStringLiteral("Studio B"), QStringLiteral("Studio B-2"),
                            QStringLiteral("Cam 3")};
    for (const QString &name : names) {
        const QByteArray record = "{\"station\":\"" + name.toUtf8() + "\"}";
        const auto run =
            station.runHelper(QStringLiteral("kestrune-checkin"), record, {name, station.root()});
        ASSERT_EQ(run.status, 0) << name.toStdString() << ": " << run.error.toStdString();
        const auto list = station.runHelper(QStringLiteral("kestrune-list ."), {}, {name, station.root()});
        EXPECT_EQ(list.status, 0) << name.toStdString();
    }
    QStringList left =
        QDir(checkins).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{".Dot.json", ".checkin.4242.tmp", "Cam 3.json", "Studio B-2.json",
                                 "Studio B.json"}));
    for (const QString &name : names)
        EXPECT_EQ(TestFiles::readFile(checkins + QLatin1Char('/') + name + QStringLiteral(".json")),
                  "{\"station\":\"" + name.toUtf8() + "\"}");
    EXPECT_EQ(TestFiles::readFile(elsewhere), QByteArray("{}")) << "no link was followed";
}

TEST_F(ReceiveHelper, RefusesOversizedAndEmptyCheckIns) {
    const QString stored = station.root() + QStringLiteral("/.kestrune-stations/Studio.json");
    ASSERT_EQ(station.runHelper(QStringLiteral("kestrune-checkin"), "{\"first\":1}").status, 0);
    const QByteArray exactly(65536, 'x');
    EXPECT_EQ(station.runHelper(QStringLiteral("kestrune-checkin"), exactly).status, 0);
    EXPECT_EQ(TestFiles::readFile(stored).size(), 65536);

    const auto large = station.runHelper(QStringLiteral("kestrune-checkin"), QByteArray(65537, 'y'));
    EXPECT_EQ(large.status, 1);
    EXPECT_TRUE(large.error.contains("64 KiB"));
    const auto empty = station.runHelper(QStringLiteral("kestrune-checkin"), QByteArray());
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(TestFiles::readFile(stored), exactly) << "a refused record leaves the stored one as it was";
}

TEST_F(ReceiveHelper, ACheckInFolderThatIsALinkIsRefused) {
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside).constData(),
                  QFile::encodeName(station.root() + QStringLiteral("/.kestrune-stations")).constData()),
        0);
    EXPECT_EQ(station.runHelper(QStringLiteral("kestrune-checkin"), "{}").status, 1);
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/Studio.json")));
}

// Each letter of rsync's short options outside the plain transfer flags is refused on its own, among
// the flags a station sends.
TEST_F(ReceiveHelper, RefusesEveryTransferLetterOutsideItsList) {
    const QString root = station.root();
    const QString before = everythingBelow(station.folder());
    const QString allowed = QStringLiteral("tIRrdv");
    const QString letters =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@.,:=+_~%^");
    for (const QChar letter : letters) {
        if (allowed.contains(letter))
            continue;
        const QString word = QStringLiteral("-t%1e.LsfxCIvu").arg(letter);
        const auto run = station.runHelper(QStringLiteral("rsync --server %1 . %2/").arg(word, root));
        EXPECT_EQ(run.status, 1) << word.toStdString();
        EXPECT_TRUE(run.error.startsWith("kestrune receive helper: rsync option not allowed"))
            << word.toStdString() << ": " << run.error.toStdString();
    }
    EXPECT_EQ(everythingBelow(station.folder()), before) << "nothing was made, changed or removed";
}

// The record is stored only as a regular file of its own name: a folder planted there makes the
// check-in fail with a message, and a link planted there is replaced, never written through.
TEST_F(ReceiveHelper, ACheckInIsStoredOnlyAsARegularFile) {
    const QString checkins = station.root() + QStringLiteral("/.kestrune-stations");
    const QString record = checkins + QStringLiteral("/Studio.json");
    ASSERT_TRUE(QDir().mkpath(checkins));

    ASSERT_TRUE(QDir().mkpath(record));
    const auto intoFolder = station.runHelper(QStringLiteral("kestrune-checkin"), "{\"a\":1}");
    EXPECT_EQ(intoFolder.status, 1);
    EXPECT_EQ(intoFolder.error, QByteArray("kestrune receive helper: the check-in could not be stored\n"));
    EXPECT_TRUE(QDir(record).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << "nothing was put into the folder";
    ASSERT_TRUE(QDir(record).removeRecursively());

    const QString outsideBefore = everythingBelow(outside);
    for (const QString &linkTarget : {outside, outside + QStringLiteral("/secret.jpg")}) {
        SCOPED_TRACE(linkTarget.toStdString());
        ASSERT_EQ(::symlink(QFile::encodeName(linkTarget).constData(), QFile::encodeName(record).constData()),
                  0);
        const auto throughLink = station.runHelper(QStringLiteral("kestrune-checkin"), "{\"b\":2}");
        EXPECT_EQ(throughLink.status, 0) << throughLink.error.toStdString();
        EXPECT_FALSE(QFileInfo(record).isSymLink());
        EXPECT_TRUE(QFileInfo(record).isFile());
        EXPECT_EQ(TestFiles::readFile(record), QByteArray("{\"b\":2}"));
        EXPECT_EQ(everythingBelow(outside), outsideBefore);
        EXPECT_EQ(TestFiles::readFile(outside + QStringLiteral("/secret.jpg")), QByteArray("secret"));
        ASSERT_TRUE(QFile::remove(record));
    }
}

// The receiving side through the real rsync: what the station's link sends, with the helper as
// the forced command.
class ReceiveHelperRsync : public ReceiveHelper {
protected:
    SSHBackupStationLink link() const {
        return SSHBackupStationLink(station.target(), QStringLiteral("/nonexistent/key"),
                                    station.knownHosts());
    }
    QString fileList(const QStringList &names) {
        QByteArray bytes;
        for (const QString &name : names)
            bytes += "./" + name.toUtf8() + '\0';
        const auto made = PrivateTempFiles::create(
            PrivateTempFiles::uniqueName(QStringLiteral("kestrune-test-"), QStringLiteral(".txt")), bytes);
        return made.path;
    }
    QTemporaryDir local;
};

TEST_F(ReceiveHelperRsync, ReceivesIntoTheNamedFolderWithDatesAndLogsStartAndFinish) {
    TestFiles::writeFile(local.filePath(QStringLiteral("x/one.jpg")), "one");
    TestFiles::writeFile(local.filePath(QStringLiteral("it's #1; ok.jpg")), "two");
    const QDateTime old(QDate(2024, 5, 6), QTime(7, 8, 9));
    QFile one(local.filePath(QStringLiteral("x/one.jpg")));
    ASSERT_TRUE(one.open(QIODevice::ReadWrite));
    ASSERT_TRUE(one.setFileTime(old, QFileDevice::FileModificationTime));
    one.close();

    SSHBackupStationLink sender = link();
    const auto outcome = sender.send(local.path(), fileList({"x/one.jpg", "it's #1; ok.jpg"}),
                                     QStringLiteral("Cam B/Day 1"), nullptr);
    ASSERT_EQ(outcome.status, 0) << outcome.error.toStdString();
    const QString arrived = station.root() + QStringLiteral("/Cam B/Day 1");
    EXPECT_EQ(TestFiles::readFile(arrived + QStringLiteral("/x/one.jpg")), QByteArray("one"));
    EXPECT_EQ(TestFiles::readFile(arrived + QStringLiteral("/it's #1; ok.jpg")), QByteArray("two"));
    EXPECT_EQ(QFileInfo(arrived + QStringLiteral("/x/one.jpg")).lastModified(), old);

    const QStringList lines = logText().split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.at(lines.size() - 2).endsWith(QStringLiteral(" Studio start")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" Studio finish exit=0")));
    for (const QString &entry : QDir(station.root() + QStringLiteral("/.kestrune-stations"))
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_FALSE(entry.startsWith(QStringLiteral(".receive."))) << "the transfer's record is removed";

    const StationListing listing = sender.listFiles(QStringLiteral("Cam B/Day 1"));
    EXPECT_EQ(listing.value(QStringLiteral("x/one.jpg")).modified, old.toUTC());
}

// A short list is handed to rsync as words of its command line, a long one as the list: names that read
// as options, patterns, another computer's paths or text to unquote arrive under their own names either
// way, and a file beside them that is not on the list stays where it is.
TEST_F(ReceiveHelperRsync, EveryNameArrivesAsItIsFromTheCommandLineOrFromTheList) {
    const QStringList odd{"-rf.jpg",        "--delete.jpg",         "a*b?.jpg",        "[x].jpg",
                          "host:p.jpg",     "rsync:/x.jpg",         "sub dir/é ü.jpg", "back\\slash.jpg",
                          "it's \"q\".jpg", " lead and trail .jpg", "~tilde.jpg"};
    // Four folders of 200 bytes on the way make each path about 820 bytes: 330 of them pass 256 KiB.
    const QString deep = QStringList(4, QString(200, QLatin1Char('d'))).join(QLatin1Char('/'));
    QStringList many = odd;
    QStringList short330;
    for (int i = 0; i < 330; ++i) {
        many << deep + QStringLiteral("/%1.jpg").arg(i);
        short330 << QStringLiteral("%1.jpg").arg(i);
    }
    struct Case {
        const char *label;
        QStringList names;
        bool onTheCommandLine;
        // Where the sent folder lies below the test's folder: each word repeats it.
        QString below;
    };
    for (const Case &c : {Case{"short", odd, true, {}}, Case{"long", many, false, {}},
                          Case{"deep folder", short330, false, deep}}) {
        SCOPED_TRACE(c.label);
        QTemporaryDir top;
        const QString sent = c.below.isEmpty() ? top.path() : top.filePath(c.below);
        const QDir tree(sent);
        for (const QString &name : c.names)
            TestFiles::writeFile(tree.filePath(name), name.toUtf8());
        TestFiles::writeFile(tree.filePath(QStringLiteral("not listed.jpg")), "stays");
        const QString list = fileList(c.names);
        EXPECT_EQ(SSHBackupStationLink::namedSources(sent, list).size(),
                  c.onTheCommandLine ? c.names.size() : 0);
        const QString into = QStringLiteral("Cam %1").arg(QLatin1String(c.label));
        const auto outcome = link().send(sent, list, into, nullptr);
        ASSERT_EQ(outcome.status, 0) << outcome.error.toStdString();
        const QString arrived = station.root() + QLatin1Char('/') + into;
        for (const QString &name : c.names)
            EXPECT_EQ(TestFiles::readFile(arrived + QLatin1Char('/') + name), name.toUtf8())
                << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(arrived + QStringLiteral("/not listed.jpg")));
        ASSERT_TRUE(outcome.arrived);
        EXPECT_EQ(outcome.arrived->size(), c.names.size());
    }
}

TEST_F(ReceiveHelperRsync, CheckInRecordsSentAsFilesAreRemoved) {
    // The station folder doubles as the destination here, so other stations' folders lie inside it.
    TestFiles::writeFile(station.root() + QStringLiteral("/Legit/.kestrune-stations/Legit.json"),
                         "{\"legit\":1}");
    TestFiles::writeFile(local.filePath(QStringLiteral(".kestrune-stations/Other.json")), "{}");
    TestFiles::writeFile(local.filePath(QStringLiteral("Far/.kestrune-stations/Far.json")), "{}");
    TestFiles::writeFile(local.filePath(QStringLiteral("photo.jpg")), "p");
    SSHBackupStationLink sender = link();
    const auto outcome = sender.send(
        local.path(),
        fileList({".kestrune-stations/Other.json", "Far/.kestrune-stations/Far.json", "photo.jpg"}),
        QString(), nullptr);
    EXPECT_EQ(outcome.status, 23) << outcome.error.toStdString();
    for (const QString &path :
         {QStringLiteral(".kestrune-stations/Other.json"), QStringLiteral("Far/.kestrune-stations/Far.json")})
        EXPECT_TRUE(toldKeptForItself(outcome.error, path)) << outcome.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(station.root() + QStringLiteral("/photo.jpg")));
    EXPECT_FALSE(QFileInfo::exists(station.root() + QStringLiteral("/.kestrune-stations/Other.json")));
    EXPECT_FALSE(QFileInfo::exists(station.root() + QStringLiteral("/Far/.kestrune-stations/Far.json")));
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/Legit/.kestrune-stations/Legit.json")),
              QByteArray("{\"legit\":1}"));
}

// A push may name anything below the check-in folder: nothing of it stays there, folders included,
// so a later check-in is stored where the Backup Station reads it.
TEST_F(ReceiveHelperRsync, NothingSentStaysInACheckInFolder) {
    for (const char *name : {".kestrune-stations/Studio.json/x.jpg", ".kestrune-stations/Deep/er/y.jpg",
                             "Far/.kestrune-stations/Far.json/z.jpg", "photo.jpg"})
        TestFiles::writeFile(local.filePath(QString::fromUtf8(name)), "p");
    SSHBackupStationLink sender = link();
    const auto outcome =
        sender.send(local.path(),
                    fileList({".kestrune-stations/Studio.json/x.jpg", ".kestrune-stations/Deep/er/y.jpg",
                              "Far/.kestrune-stations/Far.json/z.jpg", "photo.jpg"}),
                    QString(), nullptr);
    EXPECT_EQ(outcome.status, 23) << outcome.error.toStdString();
    EXPECT_TRUE(toldKeptForItself(outcome.error, QStringLiteral("Far/.kestrune-stations/Far.json/z.jpg")))
        << outcome.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(station.root() + QStringLiteral("/photo.jpg")));
    for (const char *folder : {"/.kestrune-stations", "/Far/.kestrune-stations"}) {
        const QDir checkins(station.root() + QString::fromUtf8(folder));
        EXPECT_TRUE(checkins.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            << folder << ": " << everythingBelow(checkins.path()).toStdString();
    }

    const auto checkIn = station.runHelper(QStringLiteral("kestrune-checkin"), "{\"c\":3}");
    EXPECT_EQ(checkIn.status, 0) << checkIn.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/.kestrune-stations/Studio.json")),
              QByteArray("{\"c\":3}"));
}

// A file that no station's transfer placed (put there on the Backup Station once the folder has its record)
// has the photo's name, size and second: rsync's own check of size and date would take it for this one and
// send nothing. Every listed file goes, and what it replaced is kept, at the path it had, and named to the
// station.
TEST_F(ReceiveHelperRsync, APhotoOfTheSameSizeAndSecondIsSentAndWhatItMetIsNamed) {
    const QString photo = QStringLiteral("SYNC_0001.CR3");
    const QDateTime shot = QDateTime::currentDateTimeUtc().addDays(-20);
    const auto dated = [&shot](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) && file.setFileTime(shot, QFileDevice::FileModificationTime);
    };
    for (const QString &folder : {QString(), QStringLiteral("Cam A")}) {
        SCOPED_TRACE(folder.toStdString());
        const QString there = station.root() + (folder.isEmpty() ? QString() : QLatin1Char('/') + folder);
        ASSERT_TRUE(beginEmptyWritersRecord(station.root()));
        TestFiles::writeFile(there + QLatin1Char('/') + photo, QByteArray(30000, 'T'));
        ASSERT_TRUE(dated(there + QLatin1Char('/') + photo));
        QTemporaryDir tree;
        TestFiles::writeFile(tree.filePath(photo), QByteArray(30000, 'o'));
        ASSERT_TRUE(dated(tree.filePath(photo)));

        SSHBackupStationLink sender = link();
        const auto outcome = sender.send(tree.path(), fileList({photo}), folder, nullptr);
        ASSERT_EQ(outcome.status, 0) << outcome.error.toStdString();
        EXPECT_EQ(TestFiles::readFile(there + QLatin1Char('/') + photo), QByteArray(30000, 'o'));
        const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        EXPECT_TRUE(
            outcome.error.contains(QStringLiteral("kestrune receive: kept aside ") + prefix + photo + '\n'))
            << outcome.error.toStdString();
    }
}

// Two stations paired into one folder whose cameras number alike: a photo that the other station's
// transfer placed is never replaced, the second one is archived beside it in the station's own folder
// and the station is told so. A station's own earlier version is replaced, and kept.
TEST_F(ReceiveHelperRsync, ASendNeverDestroysAFileOfTheSameName) {
    const QString photo = QStringLiteral("IMG_0002.CR3");
    const QByteArray first(22222, 'S');
    const QByteArray second(33333, 's');
    const QByteArray third(11111, '3');
    const QString kept = station.root() + QStringLiteral("/.kestrune-replaced");
    struct Send {
        QString station;
        QString remoteFolder;
        QByteArray bytes;
        int age;
        QString told;
    };
    for (const Send &send :
         {Send{QStringLiteral("Studio"), QString(), first, 20, QString()},
          Send{QStringLiteral("studio"), QString(), second, 19, QStringLiteral("archived beside ") + photo},
          Send{QStringLiteral("Studio"), QStringLiteral("Cam A"), first, 20, QString()},
          Send{QStringLiteral("studio"), QStringLiteral("Cam A"), second, 19,
               QStringLiteral("archived beside Cam A/") + photo},
          // The same station's next version of its own photo takes the name.
          Send{QStringLiteral("Studio"), QString(), third, 18, QStringLiteral("kept aside ") + photo},
          Send{QStringLiteral("Studio"), QStringLiteral("Cam A"), third, 18,
               QStringLiteral("kept aside Cam A/") + photo}}) {
        SCOPED_TRACE(send.station.toStdString() + " into '" + send.remoteFolder.toStdString() + "'");
        station.sendAs(send.station);
        QTemporaryDir tree;
        TestFiles::writeFile(tree.filePath(photo), send.bytes);
        QFile file(tree.filePath(photo));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-send.age),
                                     QFileDevice::FileModificationTime));
        file.close();
        SSHBackupStationLink sender = link();
        const auto outcome = sender.send(tree.path(), fileList({photo}), send.remoteFolder, nullptr);
        ASSERT_EQ(outcome.status, 0) << outcome.error.toStdString();
        if (send.told.isEmpty())
            EXPECT_FALSE(outcome.error.contains(QStringLiteral("kestrune receive: ")))
                << outcome.error.toStdString();
        else
            EXPECT_TRUE(outcome.error.contains(QStringLiteral("kestrune receive: ") + send.told + '\n'))
                << outcome.error.toStdString();
    }

    EXPECT_EQ(TestFiles::readFile(station.root() + QLatin1Char('/') + photo), third);
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/Cam A/") + photo), third);
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/studio/") + photo), second);
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/studio/Cam A/") + photo), second);
    const QStringList runs = QDir(kept).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    ASSERT_EQ(runs.size(), 2) << everythingBelow(kept).toStdString();
    QStringList keptFiles;
    for (const QString &run : runs) {
        EXPECT_TRUE(run.contains(QStringLiteral("_Studio_"))) << run.toStdString();
        QDirIterator it(kept + QLatin1Char('/') + run, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            EXPECT_EQ(TestFiles::readFile(path), first) << "the earlier version's bytes, as they were";
            keptFiles << QDir(kept + QLatin1Char('/') + run).relativeFilePath(path);
        }
    }
    keptFiles.sort();
    EXPECT_EQ(keptFiles, (QStringList{QStringLiteral("Cam A/") + photo, photo}));

    // What is kept there is no file of the station's: a listing never shows it.
    SSHBackupStationLink sender = link();
    const StationListing listing = sender.listFiles(QString());
    for (auto it = listing.cbegin(); it != listing.cend(); ++it)
        EXPECT_FALSE(it.key().contains(QStringLiteral(".kestrune-replaced"))) << it.key().toStdString();
    EXPECT_EQ(listing.value(photo).size, third.size());
    EXPECT_EQ(station.runHelper(QStringLiteral("kestrune-list .kestrune-replaced")).status, 1);
    // Each send's folder of what it replaced is named where it was made.
    for (const QString &run : runs)
        EXPECT_TRUE(logText().contains(QStringLiteral(" Studio kept-replaced ") +
                                       QFileInfo(kept).canonicalFilePath() + QLatin1Char('/') + run +
                                       QLatin1Char('\n')))
            << run.toStdString() << "\n"
            << logText().toStdString();

    // A send that replaces nothing leaves no folder of its own there.
    TestFiles::writeFile(local.filePath(QStringLiteral("new.jpg")), "n");
    ASSERT_EQ(sender.send(local.path(), fileList({"new.jpg"}), QString(), nullptr).status, 0);
    EXPECT_EQ(QDir(kept).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2);

    // The same bytes again, from either station, under the name or beside it: nothing is stored again.
    for (const QString &name : {QStringLiteral("Studio"), QStringLiteral("studio")}) {
        station.sendAs(name);
        QTemporaryDir tree;
        TestFiles::writeFile(tree.filePath(photo), third);
        const auto again = sender.send(tree.path(), fileList({photo}), QString(), nullptr);
        ASSERT_EQ(again.status, 0) << again.error.toStdString();
        EXPECT_TRUE(again.error.contains(QStringLiteral("kestrune receive: already held ") + photo + '\n'))
            << again.error.toStdString();
    }
    EXPECT_EQ(QDir(kept).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2);
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/studio/") + photo), second);
}

// A send tree made from a copied archive folder holds other stations' records: the records in the
// archive stay as they were, the one in the station folder and the one in a station folder below it.
TEST_F(ReceiveHelperRsync, ARecordInASendTreeLeavesTheOtherStationsRecordAsItWas) {
    const QByteArray otherRecord = "{\"station\":\"Other\",\"ok\":true}";
    ASSERT_EQ(station
                  .runHelper(QStringLiteral("kestrune-checkin"), otherRecord,
                             {QStringLiteral("Other"), station.root()})
                  .status,
              0);
    const QByteArray ownRecord = "{\"station\":\"Studio\"}";
    ASSERT_EQ(station.runHelper(QStringLiteral("kestrune-checkin"), ownRecord).status, 0);
    const QString farRecord = station.root() + QStringLiteral("/Far/.kestrune-stations/Far.json");
    TestFiles::writeFile(farRecord, "{\"far\":1}");
    TestFiles::writeFile(local.filePath(QStringLiteral(".kestrune-stations/Other.json")), "{\"planted\":1}");
    TestFiles::writeFile(local.filePath(QStringLiteral("Far/.kestrune-stations/Far.json")),
                         "{\"planted\":2}");
    // A folder in place of a record: the record goes while the transfer runs, and comes back.
    TestFiles::writeFile(local.filePath(QStringLiteral(".kestrune-stations/Studio.json/x.jpg")), "x");
    TestFiles::writeFile(local.filePath(QStringLiteral(".kestrune-stations/Studio.json/y.jpg")), "y");
    TestFiles::writeFile(local.filePath(QStringLiteral("photo.jpg")), "p");

    SSHBackupStationLink sender = link();
    const auto outcome =
        sender.send(local.path(),
                    fileList({".kestrune-stations/Other.json", "Far/.kestrune-stations/Far.json",
                              ".kestrune-stations/Studio.json/x.jpg", ".kestrune-stations/Studio.json/y.jpg",
                              "photo.jpg"}),
                    QString(), nullptr);
    EXPECT_EQ(outcome.status, 23) << outcome.error.toStdString();
    EXPECT_TRUE(toldKeptForItself(outcome.error, QStringLiteral(".kestrune-stations/Other.json")))
        << outcome.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(station.root() + QStringLiteral("/photo.jpg")));
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/.kestrune-stations/Other.json")),
              otherRecord);
    EXPECT_EQ(TestFiles::readFile(farRecord), QByteArray("{\"far\":1}"));
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/.kestrune-stations/Studio.json")),
              ownRecord);
    EXPECT_FALSE(QFileInfo::exists(station.root() + QStringLiteral("/.kestrune-replaced")) &&
                 !QDir(station.root() + QStringLiteral("/.kestrune-replaced"))
                      .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << "records put back leave nothing kept: "
        << everythingBelow(station.root() + QStringLiteral("/.kestrune-replaced")).toStdString();
}

// A check-in killed while it was written leaves its partial file; the next check-in or transfer takes
// away one older than any check-in takes, and leaves one that may still be written.
TEST_F(ReceiveHelperRsync, APartialCheckInOfAKilledCheckInGoes) {
    const QString checkins = station.root() + QStringLiteral("/.kestrune-stations");
    const QString abandoned = checkins + QStringLiteral("/.checkin.777.tmp");
    const QString writing = checkins + QStringLiteral("/.checkin.778.tmp");
    for (const int pass : {0, 1}) {
        SCOPED_TRACE(pass == 0 ? "a check-in" : "a transfer");
        TestFiles::writeFile(abandoned, "{\"half\":");
        QFile file(abandoned);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        TestFiles::writeFile(writing, "{\"half\":");
        if (pass == 0) {
            ASSERT_EQ(station.runHelper(QStringLiteral("kestrune-checkin"), "{\"c\":1}").status, 0);
        } else {
            TestFiles::writeFile(local.filePath(QStringLiteral("photo.jpg")), "p");
            SSHBackupStationLink sender = link();
            ASSERT_EQ(sender.send(local.path(), fileList({"photo.jpg"}), QString(), nullptr).status, 0);
        }
        EXPECT_FALSE(QFileInfo::exists(abandoned));
        EXPECT_TRUE(QFileInfo::exists(writing));
    }
}

// Files a station sent may carry any name, also one shaped like rsync's file in the making (a dot, the
// name, a dot and six letters or digits). A receive killed half way (a reboot, the out-of-memory
// killer) and the next receive an hour later: what arrived whole stays, whatever its name; what the
// killed receive was still writing is gone after the next transfer, however young.
TEST_F(ReceiveHelperRsync, ReceivedFilesNamedLikeTemporariesStayAfterAKilledReceive) {
    const QStringList shaped{QStringLiteral(".holiday.JPEG01"), QStringLiteral("Cam A/.thumbs.backup")};
    for (const QString &name : shaped)
        TestFiles::writeFile(local.filePath(name), "a whole photo " + name.toUtf8());
    SSHBackupStationLink sender = link();
    ASSERT_EQ(sender.send(local.path(), fileList(shaped), QString(), nullptr).status, 0);

    // The killed receive: a large photo, every process of the transfer killed once its file in the making
    // is there.
    QTemporaryDir big;
    TestFiles::writeFile(big.filePath(QStringLiteral("S22_a.CR3")), QByteArray(96 << 20, 'r'));
    const QStringList before = everythingBelow(station.root()).split('\n');
    QStringList partials;
    std::thread killer([&] {
        const QByteArray root = QFile::encodeName(station.root());
        for (int look = 0; look < 20000 && partials.isEmpty(); ++look) {
            for (const QString &path : everythingBelow(station.root()).split('\n')) {
                if (!before.contains(path) && path.contains(QStringLiteral("S22_a.CR3.")))
                    partials << path;
            }
            if (partials.isEmpty())
                ::usleep(500);
        }
        // Every process that works for this station folder: the stand-in for sshd, the helper and both
        // rsyncs.
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            pid.toInt(&number);
            if (number && pid.toInt() != ::getpid() &&
                TestFiles::readFile(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"))
                    .contains(root))
                ::kill(pid.toInt(), SIGKILL);
        }
    });
    const auto killed = sender.send(big.path(), fileList({QStringLiteral("S22_a.CR3")}), QString(), nullptr);
    killer.join();
    EXPECT_NE(killed.status, 0);
    ASSERT_EQ(partials.size(), 1) << "the transfer was killed while it wrote: "
                                  << everythingBelow(station.root()).toStdString();
    EXPECT_FALSE(QFileInfo::exists(station.root() + QStringLiteral("/S22_a.CR3")));

    // An hour passes: the killed receive began an hour ago, the names it met half an hour ago.
    const QDir notes(QDir::homePath() + QStringLiteral("/Library/Logs/Quor/receive-push.running"));
    for (const QString &note : notes.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(notes.filePath(note));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    for (const QString &name : shaped) {
        QFile file(station.root() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-1800), QFileDevice::FileModificationTime));
    }

    TestFiles::writeFile(local.filePath(QStringLiteral("next.jpg")), "next");
    ASSERT_EQ(sender.send(local.path(), fileList({QStringLiteral("next.jpg")}), QString(), nullptr).status,
              0);
    for (const QString &name : shaped)
        EXPECT_EQ(TestFiles::readFile(station.root() + QLatin1Char('/') + name),
                  "a whole photo " + name.toUtf8())
            << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(station.root() + QLatin1Char('/') + partials.value(0)))
        << partials.value(0).toStdString();
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/next.jpg")), "next");
    // No file in the making is left anywhere: the receiving folder holds no receive's folder any more,
    // only the lock and the record of who placed what (and the earlier form it was carried over from).
    for (const QString &entry :
         QDir(station.root() + QStringLiteral("/.kestrune-receiving"))
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        EXPECT_TRUE(entry == QStringLiteral("placing.lock") || entry == QStringLiteral("writers.sqlite") ||
                    entry.startsWith(QStringLiteral("writers.carried-")))
            << everythingBelow(station.root()).toStdString();
}

// With the check-in folder a link, a transfer is refused and its log is written nowhere: neither
// where the link points nor in the station folder.
TEST_F(ReceiveHelperRsync, ATransferWritesItsLogOutsideTheStationsReach) {
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside).constData(),
                  QFile::encodeName(station.root() + QStringLiteral("/.kestrune-stations")).constData()),
        0);
    TestFiles::writeFile(local.filePath(QStringLiteral("photo.jpg")), "p");
    const QString outsideBefore = everythingBelow(outside);
    SSHBackupStationLink sender = link();
    const auto refused = sender.send(local.path(), fileList({"photo.jpg"}), QString(), nullptr);
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("the check-in folder is a link")))
        << refused.error.toStdString();
    EXPECT_EQ(everythingBelow(outside), outsideBefore);
    EXPECT_FALSE(QFileInfo::exists(station.root() + QStringLiteral("/photo.jpg")));

    // A transfer that goes ahead keeps its list of names in a private file elsewhere, taken away at the end.
    ASSERT_TRUE(QFile::remove(station.root() + QStringLiteral("/.kestrune-stations")));
    TestFiles::writeFile(local.filePath(QStringLiteral(".kestrune-stations/x.json")), "{}");
    const QString list = fileList({"photo.jpg", ".kestrune-stations/x.json"});
    // The helper's temporary folder, of its own here, so that other tests' transfers do not show.
    QTemporaryDir tmp;
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const auto sent = sender.send(local.path(), list, QString(), nullptr);
    qputenv("TMPDIR", savedTmp);
    EXPECT_EQ(sent.status, 23) << sent.error.toStdString();
    EXPECT_TRUE(toldKeptForItself(sent.error, QStringLiteral(".kestrune-stations/x.json")))
        << sent.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(station.root() + QStringLiteral("/photo.jpg")));
    EXPECT_TRUE(
        QDir(tmp.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        << "the transfer log is taken away: " << everythingBelow(tmp.path()).toStdString();
    const QDir checkins(station.root() + QStringLiteral("/.kestrune-stations"));
    EXPECT_TRUE(checkins.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        << everythingBelow(checkins.path()).toStdString();
}

// The kept folder must be a folder of the station folder's own: were it a link, rsync would move the
// file a send replaces through it, out of the station folder (an rsync without --confine-root does
// so); were it a file, nothing could be kept. The transfer is refused before rsync starts, with what
// to do, and neither the archive's file nor the place the link points to changes.
TEST_F(ReceiveHelperRsync, AKeptFolderThatIsNoFolderRefusesTheTransfer) {
    const QString photo = QStringLiteral("IMG_0001.CR3");
    const QString kept = station.root() + QStringLiteral("/.kestrune-replaced");
    const QByteArray archived(3000, 'A');
    TestFiles::writeFile(local.filePath(photo), QByteArray(4000, 'B'));
    for (const bool asLink : {true, false}) {
        SCOPED_TRACE(asLink ? "a link" : "a file");
        TestFiles::writeFile(station.root() + QLatin1Char('/') + photo, archived);
        if (asLink)
            ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(kept).constData()),
                      0);
        else
            TestFiles::writeFile(kept, "planted");
        const QString outsideBefore = everythingBelow(outside);
        SSHBackupStationLink sender = link();
        const auto refused = sender.send(local.path(), fileList({photo}), QString(), nullptr);
        EXPECT_NE(refused.status, 0);
        EXPECT_TRUE(refused.error.contains(QStringLiteral(
            "kestrune receive helper: .kestrune-replaced in the station folder is not a folder — "
            "remove it on the Backup Station")))
            << refused.error.toStdString();
        EXPECT_EQ(TestFiles::readFile(station.root() + QLatin1Char('/') + photo), archived);
        EXPECT_EQ(everythingBelow(outside), outsideBefore) << "nothing went through the link";
        ASSERT_TRUE(QFile::remove(kept));
    }
}

// A transfer that names a file (or a folder's files) after the Backup Station's own folders leaves no
// file under those names, in the station folder or in a folder below it where another station may
// send: every station there still checks in, and a send there still keeps what it replaces.
TEST_F(ReceiveHelperRsync, ATransferLeavesNoFileUnderTheBackupStationsFolderNames) {
    const QStringList planted{QStringLiteral(".kestrune-stations"), QStringLiteral(".kestrune-replaced"),
                              QStringLiteral("Far/.kestrune-stations"),
                              QStringLiteral("Far/.kestrune-replaced")};
    for (const QString &name : planted)
        TestFiles::writeFile(local.filePath(name), "planted");
    TestFiles::writeFile(local.filePath(QStringLiteral("photo.jpg")), "p");
    TestFiles::writeFile(local.filePath(QStringLiteral("Far/far.jpg")), "f");
    SSHBackupStationLink sender = link();
    const auto outcome = sender.send(
        local.path(), fileList(planted + QStringList{"photo.jpg", "Far/far.jpg"}), QString(), nullptr);
    EXPECT_EQ(outcome.status, 23) << outcome.error.toStdString();
    for (const QString &name : planted)
        EXPECT_TRUE(toldKeptForItself(outcome.error, name)) << outcome.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(station.root() + QStringLiteral("/photo.jpg")));
    EXPECT_TRUE(QFileInfo::exists(station.root() + QStringLiteral("/Far/far.jpg")));
    for (const QString &name : planted) {
        const QFileInfo left(station.root() + QLatin1Char('/') + name);
        EXPECT_TRUE(!left.exists() || left.isDir()) << name.toStdString();
    }

    // This station and one whose folder is the folder below check in there.
    const auto own = station.runHelper(QStringLiteral("kestrune-checkin"), "{\"own\":1}");
    EXPECT_EQ(own.status, 0) << own.error.toStdString();
    const QString far = station.root() + QStringLiteral("/Far");
    station.noteChosen(far);
    const auto other =
        station.runHelper(QStringLiteral("kestrune-checkin"), "{\"far\":1}", {QStringLiteral("Far"), far});
    EXPECT_EQ(other.status, 0) << other.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(far + QStringLiteral("/.kestrune-stations/Far.json")),
              QByteArray("{\"far\":1}"));

    // A send that replaces a file keeps it, here and there.
    for (const QString &folder : {QString(), QStringLiteral("Far")}) {
        SCOPED_TRACE(folder.toStdString());
        const QString name = folder.isEmpty() ? QStringLiteral("photo.jpg") : QStringLiteral("far.jpg");
        QTemporaryDir tree;
        TestFiles::writeFile(tree.filePath(name), "changed");
        const auto again = sender.send(tree.path(), fileList({name}), folder, nullptr);
        EXPECT_EQ(again.status, 0) << again.error.toStdString();
    }
    QStringList keptFiles;
    QDirIterator it(station.root() + QStringLiteral("/.kestrune-replaced"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        keptFiles << QString::fromUtf8(TestFiles::readFile(it.next()));
    keptFiles.sort();
    EXPECT_EQ(keptFiles, (QStringList{QStringLiteral("f"), QStringLiteral("p")}));
}

// The names the helper makes from a station's name (its kept folder of a send, its check-in record)
// must fit in a file name: a name longer than the limit, in bytes, is refused at once with what to do,
// and one of exactly the limit still keeps what its sends replace.
TEST_F(ReceiveHelperRsync, AStationNameIsHeldToTheLengthItsFileNamesAllow) {
    const QString longest(100, QChar(0x00E9)); // 200 bytes
    const QString tooLong = longest + QLatin1Char('x');
    const QString photo = QStringLiteral("IMG_0003.CR3");
    for (const QByteArray &bytes : {QByteArray("first"), QByteArray("second")}) {
        station.sendAs(longest);
        QTemporaryDir tree;
        TestFiles::writeFile(tree.filePath(photo), bytes);
        SSHBackupStationLink sender = link();
        const auto outcome = sender.send(tree.path(), fileList({photo}), QString(), nullptr);
        ASSERT_EQ(outcome.status, 0) << outcome.error.toStdString();
    }
    const auto checkIn =
        station.runHelper(QStringLiteral("kestrune-checkin"), "{\"long\":1}", {longest, station.root()});
    EXPECT_EQ(checkIn.status, 0) << checkIn.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(station.root() + QStringLiteral("/.kestrune-stations/") + longest +
                                  QStringLiteral(".json")));
    QDirIterator it(station.root() + QStringLiteral("/.kestrune-replaced"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext()) << "the first photo is kept";
    EXPECT_EQ(TestFiles::readFile(it.next()), QByteArray("first"));

    const QString before = everythingBelow(station.folder());
    for (const QString &command : {QStringLiteral("kestrune-ping"), QStringLiteral("kestrune-list .")}) {
        const auto refused = station.runHelper(command, {}, {tooLong, station.root()});
        EXPECT_EQ(refused.status, 1) << command.toStdString();
        EXPECT_EQ(refused.error,
                  QByteArray("kestrune receive helper: the station name is longer than 200 bytes "
                             "— pair this station again under a shorter name\n"));
        EXPECT_TRUE(refused.output.isEmpty());
    }
    EXPECT_EQ(everythingBelow(station.folder()), before);
}

} // namespace

// A folder the Backup Station's account can't read (lost+found at the top of a disk) and files in the
// making that go while the folder is listed (another station's transfer): the listing goes on without
// them, names the folder it could not read, and nothing says the station's key was refused.
TEST_F(ReceiveHelperRsync, UnreadableFolderInAStationFolderIsNamedAndTheSendGoesOn) {
    station.setAsAccount(true);
    const QString locked = station.root() + QStringLiteral("/lost+found");
    TestFiles::writeFile(locked + QStringLiteral("/#12345"), "lost");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(locked).constData(), 65534, 65534), 0);
    TestFiles::writeFile(station.root() + QStringLiteral("/DCIM/100CAM/IMG_0001.JPG"), "one");

    std::atomic<bool> done{false};
    std::thread otherStation([&] {
        const QString folder = station.root() + QStringLiteral("/DCIM/100CAM");
        for (int i = 0; i < 200000 && !done; ++i) {
            const QString partial =
                folder + QStringLiteral("/.IMG_0159.JPG.oXA%1").arg(i % 1000, 3, 10, QLatin1Char('0'));
            QFile file(partial);
            if (file.open(QIODevice::WriteOnly))
                file.write("x");
            file.close();
            QFile::remove(partial);
        }
    });
    LogCapture log;
    SSHBackupStationLink sender = link();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        StationListing listing;
        try {
            listing = round % 2 ? sender.listFiles(QString())
                                : sender.listFilesWithHashes(
                                      QString(), {QStringLiteral("DCIM/100CAM/IMG_0001.JPG")}, 3, nullptr);
        } catch (const LinkError &error) {
            ADD_FAILURE() << error.message().toStdString();
        }
        EXPECT_TRUE(listing.contains(QStringLiteral("DCIM/100CAM/IMG_0001.JPG")));
    }
    done = true;
    otherStation.join();

    TestFiles::writeFile(local.filePath(QStringLiteral("DCIM/100CAM/IMG_0002.JPG")), "two");
    const auto sent =
        sender.send(local.path(), fileList({QStringLiteral("DCIM/100CAM/IMG_0002.JPG")}), QString(), nullptr);
    EXPECT_EQ(sent.status, 0) << sent.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/DCIM/100CAM/IMG_0002.JPG")), "two");
    EXPECT_TRUE(log.contains(LogLevel::error,
                             QStringLiteral("Backup Mac: can't read lost+found in the station folder")))
        << log.lines().join('\n').toStdString();
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("accept this station's key"))) << line.toStdString();
    EXPECT_FALSE(log.lines().join('\n').contains(QStringLiteral(".IMG_0159")));
    ASSERT_EQ(::chown(QFile::encodeName(locked).constData(), 0, 0), 0);
}

// A Backup Station whose receive tool is not where pairing found it: nothing is answered, neither a
// listing nor contents, and nothing is received, so that a station counts nothing as arrived and
// deletes nothing it could not have checked.
TEST_F(ReceiveHelperRsync, WithoutItsReceiveToolTheHelperAnswersNothingAndTellsNoContents) {
    QByteArray helper = TestFiles::readFile(station.helper());
    const qsizetype at = helper.indexOf("\nreceive_tool=");
    ASSERT_GE(at, 0);
    const qsizetype end = helper.indexOf('\n', at + 1);
    helper.replace(at, end - at, "\nreceive_tool='/nonexistent/kestrune-receive'");
    TestFiles::writeFile(station.helper(), helper);
    const QByteArray missing = "kestrune receive helper: the receive tool /nonexistent/kestrune-receive is "
                               "missing on the Backup Station — pair this station again\n";

    for (const bool named : {false, true}) {
        try {
            if (named)
                link().listNamed(QStringLiteral("Cam A"), {QStringLiteral("a.jpg")});
            else
                link().listFiles(QStringLiteral("Cam A"));
            ADD_FAILURE() << "a listing was answered";
        } catch (const LinkError &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("/nonexistent/kestrune-receive")))
                << error.message().toStdString();
        }
    }
    for (const QString &command :
         {QStringLiteral("kestrune-sums Cam A"), QStringLiteral("kestrune-list-sums Cam A"),
          QStringLiteral("kestrune-list Cam A"), QStringLiteral("kestrune-list-named Cam A"),
          QStringLiteral("kestrune-checkin")}) {
        SCOPED_TRACE(command.toStdString());
        const auto run = station.runHelper(command, "a.jpg\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.output.isEmpty());
        EXPECT_EQ(run.error, missing);
    }
    EXPECT_EQ(station.runHelper(QStringLiteral("kestrune-ping")).status, 0) << "the ping needs no tool";

    const QString before = everythingBelow(station.root());
    TestFiles::writeFile(local.filePath(QStringLiteral("photo.jpg")), "p");
    const auto sent = link().send(local.path(), fileList({"photo.jpg"}), QString(), nullptr);
    EXPECT_NE(sent.status, 0);
    EXPECT_TRUE(sent.error.contains(QString::fromUtf8(missing.trimmed()))) << sent.error.toStdString();
    EXPECT_EQ(everythingBelow(station.root()), before) << "nothing was received";
}

namespace {

// The receive side's steps on a station folder are done by the receive tool; the shell in front of it
// is only the gate.
TEST(ReceiveHelperScript, ResourcesHoldAtMost250LinesOfShell) {
    qsizetype lines = 0;
    QStringList scripts;
    QDirIterator it(QStringLiteral(KESTRUNE_SOURCE_DIR "/Resources"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray text = TestFiles::readFile(path);
        if (!path.endsWith(QStringLiteral(".sh")) &&
            !(text.startsWith("#!") && text.left(text.indexOf('\n')).contains("sh")))
            continue;
        scripts << path;
        lines += text.count('\n') + (text.isEmpty() || text.endsWith('\n') ? 0 : 1);
    }
    EXPECT_FALSE(scripts.isEmpty());
    EXPECT_LE(lines, 250) << scripts.join(' ').toStdString();
}

// A folder on the way to the destination swapped for a link to a folder outside while the receive
// makes the destination: no folder is ever made through it.
TEST_F(ReceiveHelper, TheDestinationIsMadeWithoutFollowingALinkSwappedIn) {
    const QByteArray way = QFile::encodeName(station.root() + QStringLiteral("/New"));
    const QByteArray target = QFile::encodeName(outside);
    const QString before = everythingBelow(outside);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int i = 0; i < 2000000 && !done; ++i) {
            ::symlink(target.constData(), way.constData());
            ::usleep(50);
            struct stat st {};
            if (::lstat(way.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                QDir(QFile::decodeName(way)).removeRecursively();
            else
                ::unlink(way.constData());
            ::usleep(50);
        }
    });
    QElapsedTimer took;
    took.start();
    for (int attempt = 0; attempt < 150 && took.elapsed() < 60000; ++attempt)
        station.runHelper(
            QStringLiteral("rsync --server -tRe.LsfxCIvu . %1/New/Deeper/").arg(station.root()));
    done = true;
    swapper.join();
    EXPECT_EQ(everythingBelow(outside), before) << "a folder was made through the link";
}

// The check-in folder swapped for a link to a folder outside, and back, while check-ins are stored:
// nothing outside is written, replaced or removed.
TEST_F(ReceiveHelper, ACheckInFolderSwappedForALinkIsNeverWrittenThrough) {
    const QString checkins = station.root() + QStringLiteral("/.kestrune-stations");
    ASSERT_TRUE(QDir().mkpath(checkins));
    TestFiles::writeFile(outside + QStringLiteral("/Planted.txt"), "not a record");
    const QByteArray folder = QFile::encodeName(checkins);
    const QByteArray aside = QFile::encodeName(checkins + QStringLiteral(".real"));
    const QByteArray target = QFile::encodeName(outside);
    const QString before = everythingBelow(outside);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int i = 0; i < 2000000 && !done; ++i) {
            if (::rename(folder.constData(), aside.constData()) != 0) {
                ::usleep(50);
                continue;
            }
            ::symlink(target.constData(), folder.constData());
            ::usleep(50);
            ::unlink(folder.constData());
            ::rename(aside.constData(), folder.constData());
            ::usleep(50);
        }
    });
    QElapsedTimer took;
    took.start();
    for (int attempt = 0; attempt < 150 && took.elapsed() < 60000; ++attempt)
        station.runHelper(QStringLiteral("kestrune-checkin"),
                          "{\"attempt\":" + QByteArray::number(attempt) + "}");
    done = true;
    swapper.join();
    EXPECT_EQ(everythingBelow(outside), before) << "the check-in went through the link";
    EXPECT_EQ(TestFiles::readFile(outside + QStringLiteral("/Planted.txt")), QByteArray("not a record"));
}

// A receive stopped (a hung disk, a debugger) while it holds its station folder's placing lock holds up
// only sends into that folder: a send into another station folder of the same account goes through at
// once, and one into the same folder ends within the station's idle limit, told that another transfer
// kept the folder busy, never that the Backup Station stopped answering.
TEST_F(ReceiveHelperRsync, AFrozenReceiveHoldsUpOnlyItsOwnFolder) {
    const QString receiving = station.root() + QStringLiteral("/.kestrune-receiving");
    ASSERT_TRUE(QDir().mkpath(receiving));
    const QByteArray lockPath = QFile::encodeName(receiving + QStringLiteral("/placing.lock"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int lock = ::open(lockPath.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    ::close(ready[1]);
    char got = 0;
    const bool held = ::read(ready[0], &got, 1) == 1;
    ::close(ready[0]);
    const auto endHolder = [holder] {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    };
    if (!held) {
        endHolder();
        FAIL() << "the lock was never taken";
    }
    int stopped = 0;
    ASSERT_EQ(::waitpid(holder, &stopped, WUNTRACED), holder);
    EXPECT_TRUE(WIFSTOPPED(stopped));

    const SSHTimeLimits saved = SSHTimeLimits::current();
    SSHTimeLimits quick = saved;
    quick.sendIdleSeconds = 8;
    SSHTimeLimits::set(quick);
    TestFiles::writeFile(local.filePath(QStringLiteral("Day/photo.jpg")), QByteArray(40000, 'p'));
    {
        // Another station folder of the same account.
        LoopbackStation other(QStringLiteral("Other"));
        ASSERT_TRUE(QDir().mkpath(other.root()));
        QElapsedTimer took;
        took.start();
        const auto sent =
            SSHBackupStationLink(other.target(), QStringLiteral("/nonexistent/key"), other.knownHosts())
                .send(local.path(), fileList({"Day/photo.jpg"}), QString(), nullptr);
        EXPECT_EQ(sent.status, 0) << sent.error.toStdString();
        EXPECT_LT(took.elapsed(), 5000);
        EXPECT_EQ(TestFiles::readFile(other.root() + QStringLiteral("/Day/photo.jpg")),
                  QByteArray(40000, 'p'));
    }
    station.install();

    QElapsedTimer took;
    took.start();
    const auto held_up = link().send(local.path(), fileList({"Day/photo.jpg"}), QString(), nullptr);
    const qint64 elapsed = took.elapsed();
    SSHTimeLimits::set(saved);
    endHolder();
    EXPECT_NE(held_up.status, 0);
    EXPECT_LT(elapsed, 8000) << "the send waited for the station's own limit";
    // What holds the lock here is this test's own process, of this account, and it is named so.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(
        held_up.error.contains(QStringLiteral("kestrune receive helper: the program “%1” (process %2) of "
                                              "this account kept this station folder busy too long — "
                                              "send again")
                                   .arg(program)
                                   .arg(holder)))
        << held_up.error.toStdString();
    EXPECT_FALSE(held_up.error.contains(QStringLiteral("stopped answering"))) << held_up.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(station.root() + QStringLiteral("/Day/photo.jpg")));
    EXPECT_TRUE(logText().contains(QStringLiteral(" Studio finish exit=23\n"))) << logText().toStdString();
}

// A placing lock that can't be had at all (a folder planted under its name): the transfer ends as one
// that left its file behind, says why, and keeps to rsync's protocol; the next send, once the lock can be
// had again, places the file.
TEST_F(ReceiveHelperRsync, APlacingLockThatCantBeHadIsToldAndTheArrivalStaysUnplaced) {
    const QString lock = station.root() + QStringLiteral("/.kestrune-receiving/placing.lock");
    ASSERT_TRUE(QDir().mkpath(lock));
    TestFiles::writeFile(local.filePath(QStringLiteral("photo.jpg")), "p");
    const auto refused = link().send(local.path(), fileList({"photo.jpg"}), QString(), nullptr);
    EXPECT_EQ(refused.status, 23) << refused.error.toStdString();
    EXPECT_TRUE(refused.error.contains(QStringLiteral("kestrune receive: \"photo.jpg\" not placed: ")))
        << refused.error.toStdString();
    EXPECT_FALSE(refused.error.contains(QStringLiteral("protocol"))) << refused.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(station.root() + QStringLiteral("/photo.jpg")));

    ASSERT_TRUE(QDir(lock).removeRecursively());
    const auto sent = link().send(local.path(), fileList({"photo.jpg"}), QString(), nullptr);
    EXPECT_EQ(sent.status, 0) << sent.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/photo.jpg")), QByteArray("p"));
}

// rsync writes its file in the making beside the arrivals, where no name tells it from a whole photo: an
// rsync killed outright mid-file (the out-of-memory killer) leaves it there, and then nothing of its
// transfer is placed. The receive still ends as it should and leaves no folder of its own behind.
TEST_F(ReceiveHelperRsync, AnRsyncKilledMidFilePlacesNothingOfItsTransfer) {
    TestFiles::writeFile(local.filePath(QStringLiteral("a small.jpg")), "small");
    TestFiles::writeFile(local.filePath(QStringLiteral("S22_a.CR3")), QByteArray(96 << 20, 'r'));
    const QString receiving = station.root() + QStringLiteral("/.kestrune-receiving");
    std::atomic<int> killed{0};
    std::thread killer([&] {
        const QByteArray root = QFile::encodeName(station.root());
        QElapsedTimer waited;
        waited.start();
        while (killed == 0 && waited.elapsed() < 60000) {
            bool writing = false;
            QDirIterator it(receiving, {QStringLiteral(".S22_a.CR3.*")}, QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            writing = it.hasNext();
            if (!writing) {
                ::usleep(500);
                continue;
            }
            // Among this test's own processes: a look at every process outlasts the whole transfer on
            // a busy machine.
            for (const pid_t pid : ProcessTree::descendants()) {
                const QList<QByteArray> words = ProcessTree::commandLine(pid);
                if (words.size() > 2 && words.at(0).endsWith("rsync") && words.at(1) == "--server" &&
                    words.join(' ').contains(root) && ::kill(pid, SIGKILL) == 0)
                    ++killed;
            }
        }
    });
    const auto sent =
        link().send(local.path(), fileList({QStringLiteral("a small.jpg"), QStringLiteral("S22_a.CR3")}),
                    QString(), nullptr);
    killer.join();
    ASSERT_GT(killed.load(), 0) << "rsync was never seen writing";
    EXPECT_NE(sent.status, 0);
    // The receive has ended once its start has its finish in the log.
    QElapsedTimer waited;
    waited.start();
    while (logText().count(QStringLiteral(" Studio start")) >
               logText().count(QStringLiteral(" Studio finish")) &&
           waited.elapsed() < 30000)
        ::usleep(10000);
    const QStringList left = everythingBelow(station.root()).split('\n');
    for (const QString &path : left)
        EXPECT_TRUE(path.startsWith(QStringLiteral(".kestrune-receiving")) ||
                    !path.contains(QStringLiteral("S22_a")))
            << "a file in the making was placed: " << path.toStdString();
    EXPECT_FALSE(left.contains(QStringLiteral("a small.jpg")));
    for (const QString &entry :
         QDir(receiving).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        EXPECT_TRUE(entry == QStringLiteral("placing.lock") || entry == QStringLiteral("writers.sqlite"))
            << entry.toStdString();
}

// What a killed receive left is found by its process: a folder of files in the making whose number a
// later process has taken (the computer restarted, or numbers came round) goes with the next receive; one
// of a receive that still runs, or whose process can't be told apart, stays.
TEST_F(ReceiveHelperRsync, AKilledReceivesFolderGoesEvenWhenItsNumberIsTakenAgain) {
    QProcess sleeper;
    sleeper.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(sleeper.waitForStarted(10000));
    const QString pid = QString::number(sleeper.processId());
    const QByteArray boot = TestFiles::readFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed();
    const QByteArray stat = TestFiles::readFile(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    ASSERT_GT(fields.size(), 19);
    const QByteArray itself = boot + ' ' + fields.at(19) + '\n';
    const QString receiving = station.root() + QStringLiteral("/.kestrune-receiving");

    struct Left {
        QString label;
        QByteArray process; // the record of its process; none when empty
        bool stays;
    };
    const QList<Left> cases{
        {QStringLiteral("the number taken by another process"), boot + " 1\n", false},
        {QStringLiteral("a number of before the restart"),
         "00000000-0000-0000-0000-000000000000 " + fields.at(19) + '\n', false},
        {QStringLiteral("its process still running"), itself, true},
        {QStringLiteral("no record of its process"), QByteArray(), true},
    };
    for (const Left &left : cases) {
        SCOPED_TRACE(left.label.toStdString());
        const QString folder = receiving + QLatin1Char('/') + pid;
        ASSERT_TRUE(QDir(folder).removeRecursively());
        TestFiles::writeFile(folder + QStringLiteral("/arrived/.IMG_1.JPG.AbCdEf"), "half");
        if (!left.process.isEmpty())
            TestFiles::writeFile(folder + QStringLiteral("/process"), left.process);
        TestFiles::writeFile(local.filePath(QStringLiteral("photo.jpg")), "p");
        const auto sent = link().send(local.path(), fileList({"photo.jpg"}), QString(), nullptr);
        EXPECT_EQ(sent.status, 0) << sent.error.toStdString();
        EXPECT_EQ(QFileInfo::exists(folder), left.stays);
    }
    sleeper.kill();
    sleeper.waitForFinished(10000);
}

} // namespace
