#include "FuseDiskImage.h"
#include "LogCapture.h"
#include "LoopbackStation.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include "Copy/CancelFlag.h"
#include "Copy/ReceivePlacingLines.h"
#include "Platform/FakeHostNames.h"
#include "RemoteStation/ReceiveHelperLines.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendRun.h"
#include "Settings/HostIdentity.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

void writeOld(const QString &path, const QByteArray &bytes) {
    TestFiles::writeFile(path, bytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-30), QFileDevice::FileModificationTime));
}

// A Backup Station whose receive tool writes down every question it is asked, and the names asked with
// it, before it answers.
class NamedListing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(station.isValid());
        hostNames = std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac"));
        HostIdentity::setShared(hostNames);
        QByteArray helper = TestFiles::readFile(station.helper());
        const qsizetype at = helper.indexOf("\nreceive_tool='");
        ASSERT_GE(at, 0);
        const qsizetype end = helper.indexOf('\n', at + 1);
        const QByteArray tool = helper.mid(at + 15, end - at - 16);
        const QString wrapper = station.folder() + QStringLiteral("/counting-tool");
        TestFiles::writeFile(wrapper, "#!/bin/sh\n"
                                      "printf '%s %s\\n' \"$1\" \"$3\" >>'" +
                                          QFile::encodeName(questionsPath()) +
                                          "'\n"
                                          "if [ -e '" +
                                          QFile::encodeName(tellsNothingPath()) +
                                          "' ]; then KESTRUNE_TEST_RECEIVE_TELLS_NOTHING=1; "
                                          "export KESTRUNE_TEST_RECEIVE_TELLS_NOTHING; fi\n"
                                          "case $1 in list-named|sums|list-sums)\n"
                                          "  tee -a '" +
                                          QFile::encodeName(namesPath()) + "' | '" + tool +
                                          "' \"$@\"; exit $? ;;\n"
                                          "esac\n"
                                          "exec '" +
                                          tool + "' \"$@\"\n");
        ASSERT_TRUE(QFile::setPermissions(wrapper, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        helper.replace(at, end - at, "\nreceive_tool='" + QFile::encodeName(wrapper) + "'");
        TestFiles::writeFile(station.helper(), helper);
    }
    void TearDown() override { HostIdentity::setShared(nullptr); }

    QString questionsPath() const { return station.folder() + QStringLiteral("/questions.log"); }
    QString namesPath() const { return station.folder() + QStringLiteral("/names.log"); }
    // While it is there, the receive tells nothing of what arrived, as an earlier version's.
    QString tellsNothingPath() const { return station.folder() + QStringLiteral("/tells-nothing"); }
    // One send of the folder (into the station folder, or the folder named) with a delete rule of a day.
    SendRunResult send(const QString &path, const std::optional<QString> &arrivesAs = std::nullopt) {
        RemoteStationSettings settings;
        settings.backupStation = station.target();
        settings.olderThanMinutes = 10;
        settings.deleteEnabled = true;
        settings.deleteAfterDays = 1;
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = path;
        folder.arrivesAs = arrivesAs;
        settings.folders << folder;
        SSHBackupStationLink link(station.target(), QStringLiteral("/nonexistent/key"), station.knownHosts());
        CancelFlag cancel;
        return SendRun::runSend(settings, link, QStringLiteral("Studio"), cancel,
                                QDateTime::currentDateTimeUtc(), SendRun::Environment{});
    }
    QStringList questions() const {
        return QString::fromUtf8(TestFiles::readFile(questionsPath()))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    LoopbackStation station;
    QTemporaryDir local;
    std::shared_ptr<FakeHostNames> hostNames;
};

// A send into a folder that holds a studio's archive asks the Backup Station only about its own files:
// the folder is never walked (a folder far too deep to list, among thousands of other photos, is never
// reached), no question names another file, and what it deletes it still deletes only once the Backup
// Station's bytes are found to be its own.
TEST_F(NamedListing, ASendListsTheStationFolderAtMostOnceAndOnlyWhatItsFilesName) {
    QString deep = station.root() + QStringLiteral("/Earlier/deep");
    for (int level = 0; level < 520; ++level)
        deep += QStringLiteral("/d");
    ASSERT_TRUE(QDir().mkpath(deep));
    for (int i = 0; i < 2000; ++i)
        TestFiles::writeFile(station.root() + QStringLiteral("/Earlier/IMG_%1.CR3").arg(i), "earlier");
    // One photo of the send already there, one whose name there holds another photo of its size and date.
    const QString captures = local.filePath(QStringLiteral("Captures"));
    const QStringList own{QStringLiteral("a.jpg"), QStringLiteral("Day 2/b.jpg"), QStringLiteral("c.jpg"),
                          QStringLiteral("there.jpg"), QStringLiteral("other.jpg")};
    for (const QString &rel : own)
        writeOld(captures + QLatin1Char('/') + rel, "photo " + rel.toUtf8());
    writeOld(station.root() + QStringLiteral("/there.jpg"), "photo there.jpg");
    writeOld(station.root() + QStringLiteral("/other.jpg"), "PHOTO other.jpg");

    LogCapture log;
    const SendRunResult result = send(captures);
    ASSERT_EQ(result.folders.size(), 1);
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_EQ(summary.failure, std::nullopt) << summary.text().toStdString();
    EXPECT_EQ(summary.errors, 0) << log.allText().toStdString();
    EXPECT_EQ(summary.alreadyThere, 1);
    EXPECT_EQ(summary.sent, 4) << "three new, and the other photo beside the one of its name";
    EXPECT_EQ(summary.deleted, 5);
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/other.jpg")),
              QByteArray("PHOTO other.jpg"));

    const QStringList asked = questions();
    EXPECT_EQ(asked.filter(QRegularExpression(QStringLiteral("^list "))).size(), 0)
        << asked.join('\n').toStdString();
    EXPECT_LE(asked.filter(QRegularExpression(QStringLiteral("^list-named \\.$"))).size(), 2)
        << asked.join('\n').toStdString();
    const QStringList names =
        QString::fromUtf8(TestFiles::readFile(namesPath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_FALSE(names.isEmpty());
    for (const QString &name : names)
        EXPECT_TRUE(own.contains(name)) << "asked about " << name.toStdString();
    EXPECT_FALSE(log.allText().contains(QStringLiteral("can't read"))) << log.allText().toStdString();
}

// What arrived is confirmed from what the receive tells once it has placed it, as a listing after it would
// confirm it: no question is asked after the transfer. A receive that tells nothing (an earlier version's)
// is asked, with the same outcome; so is one whose transfer did not end well.
TEST_F(NamedListing, WhatArrivedIsConfirmedFromTheReceiveOrElseAsked) {
    const QStringList own{QStringLiteral("a.jpg"), QStringLiteral("Day 2/b.jpg"), QStringLiteral("c d.jpg")};
    struct Case {
        const char *what;
        const char *into;
        bool tellsNothing;
        int questionsAfter;
    };
    for (const Case &c : {Case{"told by the receive", "Cam", false, 0},
                          Case{"a receive that tells nothing", "Older", true, 1}}) {
        SCOPED_TRACE(c.what);
        const QString into = QString::fromLatin1(c.into);
        const QString there = station.root() + QLatin1Char('/') + into + QLatin1Char('/');
        // A photo there before any record of who placed what: it keeps its name, this one goes beside it,
        // and what stands under the name is not this station's.
        writeOld(there + QStringLiteral("c d.jpg"), "a photo from before");
        QFile::remove(questionsPath());
        if (c.tellsNothing)
            TestFiles::writeFile(tellsNothingPath(), "");
        else
            QFile::remove(tellsNothingPath());
        const QString captures = local.filePath(into);
        for (const QString &rel : own)
            writeOld(captures + QLatin1Char('/') + rel, "photo " + rel.toUtf8() + c.what);
        LogCapture log;
        const SendRunResult result = send(captures, into);
        ASSERT_EQ(result.folders.size(), 1);
        const SendFolderSummary &summary = result.folders.first().summary;
        EXPECT_EQ(summary.failure, std::nullopt) << summary.text().toStdString();
        EXPECT_EQ(summary.errors, 0) << log.allText().toStdString();
        EXPECT_EQ(summary.sent, 3);
        EXPECT_EQ(summary.deleted, 3) << log.allText().toStdString();
        for (const QString &rel : {QStringLiteral("a.jpg"), QStringLiteral("Day 2/b.jpg")})
            EXPECT_EQ(TestFiles::readFile(there + rel), "photo " + rel.toUtf8() + c.what);
        EXPECT_EQ(TestFiles::readFile(there + QStringLiteral("c d.jpg")), QByteArray("a photo from before"));
        EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/Studio/") + into +
                                      QStringLiteral("/c d.jpg")),
                  QByteArray("photo c d.jpg") + c.what);
        // The questions after the transfer's: what arrived, asked only of a receive that told nothing.
        const QStringList asked = questions();
        qsizetype transfer = 0;
        while (transfer < asked.size() && !asked[transfer].startsWith(QStringLiteral("receive ")))
            ++transfer;
        ASSERT_LT(transfer, asked.size()) << asked.join('\n').toStdString();
        EXPECT_EQ(
            asked.mid(transfer + 1).filter(QRegularExpression(QStringLiteral("^list-named ") + into)).size(),
            c.questionsAfter)
            << asked.join('\n').toStdString();
        EXPECT_FALSE(log.allText().contains(QString::fromLatin1(ReceivePlacingLines::arrivedBegun)))
            << log.allText().toStdString();
    }
}

// What the receive told of what arrived is taken out of its lines whole, or not at all: cut short, what came
// of it is dropped and the station asks; a listed name that reads like one of the receive's own lines is
// never taken for one.
TEST(ArrivedListing, IsTakenWholeOrNotAtAll) {
    const QString begun = QString::fromLatin1(ReceivePlacingLines::arrivedBegun);
    const QString end = QString::fromLatin1(ReceivePlacingLines::arrivedEnd);
    const QString done = QString::fromLatin1(ReceivePlacingLines::done);
    const QString odd = QStringLiteral("4\t1700000000\tkestrune receive: kept aside Cam/x.jpg");
    const struct {
        const char *what;
        QString text;
        std::optional<QString> listing;
        QString rest;
    } cases[] = {
        {"nothing told", done + QStringLiteral("\nrsync: a warning\n"), std::nullopt,
         done + QStringLiteral("\nrsync: a warning\n")},
        {"told whole",
         done + '\n' + begun + QStringLiteral("\n3\t1700000000\ta.jpg\n") + odd + '\n' + end + '\n',
         QStringLiteral("3\t1700000000\ta.jpg\n") + odd, done + QStringLiteral("\n")},
        {"nothing there", begun + '\n' + end, QString(), QString()},
        {"cut short", done + '\n' + begun + QStringLiteral("\n3\t1700000000\ta.jpg\n") + odd, std::nullopt,
         done},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString text = c.text;
        EXPECT_EQ(ReceiveHelperLines::takeArrivedListing(text), c.listing);
        EXPECT_EQ(text, c.rest);
        EXPECT_TRUE(ReceiveHelperLines::keptAsideBelow(text, QStringLiteral("Cam")).isEmpty());
    }
    const StationListing listed =
        SSHBackupStationLink::parseListAnswer(QStringLiteral("3\t1700000000\ta.jpg\n") + odd);
    EXPECT_EQ(listed.size(), 2);
}

// The named listing answers as the whole listing does for those names, and for nothing else: regular
// files reached through real folders only, none of the Backup Station's own, none that is not there.
TEST_F(NamedListing, AnswersOnlyRegularFilesItIsAskedForReachedWithoutALink) {
    const QString cam = station.root() + QStringLiteral("/Cam A");
    TestFiles::writeFile(cam + QStringLiteral("/a b.jpg"), "abc");
    TestFiles::writeFile(cam + QStringLiteral("/sub/b.jpg"), "b");
    TestFiles::writeFile(cam + QStringLiteral("/unasked.jpg"), "not asked");
    TestFiles::writeFile(cam + QStringLiteral("/.kestrune-replaced/x/kept.jpg"), "kept");
    TestFiles::writeFile(station.root() + QStringLiteral("/outside.jpg"), "outside");
    ASSERT_EQ(::symlink("a b.jpg", QFile::encodeName(cam + QStringLiteral("/alias.jpg")).constData()), 0);
    ASSERT_EQ(::symlink("sub", QFile::encodeName(cam + QStringLiteral("/linked")).constData()), 0);

    const QStringList asked{"a b.jpg",
                            "sub/b.jpg",
                            "alias.jpg",
                            "linked/b.jpg",
                            "../outside.jpg",
                            "missing.jpg",
                            "sub",
                            "missing/deep.jpg",
                            "a b.jpg/x",
                            "/etc/passwd",
                            ".kestrune-replaced/x/kept.jpg"};
    const auto run =
        station.runHelper(QStringLiteral("kestrune-list-named Cam A"), asked.join('\n').toUtf8() + '\n');
    ASSERT_EQ(run.status, 0) << run.error.toStdString();
    EXPECT_TRUE(run.error.isEmpty()) << run.error.toStdString();
    const StationListing named = SSHBackupStationLink::parseListAnswer(QString::fromUtf8(run.output));
    const StationListing whole = SSHBackupStationLink::parseListAnswer(
        QString::fromUtf8(station.runHelper(QStringLiteral("kestrune-list Cam A")).output));
    EXPECT_EQ(named.keys().size(), 2);
    for (const QString &rel : {QStringLiteral("a b.jpg"), QStringLiteral("sub/b.jpg")}) {
        ASSERT_TRUE(named.contains(rel)) << rel.toStdString();
        EXPECT_EQ(named.value(rel).size, whole.value(rel).size);
        EXPECT_EQ(named.value(rel).modified, whole.value(rel).modified);
    }
    EXPECT_EQ(station.runHelper(QStringLiteral("kestrune-list-named Not There"), "a b.jpg\n").output,
              QByteArray());
    EXPECT_EQ(station.runHelper(QStringLiteral("kestrune-list-named ../Other"), "a\n").status, 1);
}

// On a disk that folds letter case a name is shown as the disk lists it, so that the station never takes
// another spelling for its own photo; and no spelling reaches the Backup Station's own folders.
TEST(NamedListingOnAFoldingDisk, ShowsEachNameAsTheDiskListsItAndNeverItsOwnFolders) {
    FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    LoopbackStation station(QStringLiteral("studio"), disk.mountPoint() + QStringLiteral("/Backups"));
    ASSERT_TRUE(station.isValid());
    TestFiles::writeFile(station.root() + QStringLiteral("/Shoot/a.jpg"), "a");
    TestFiles::writeFile(station.root() + QStringLiteral("/b.jpg"), "b");
    TestFiles::writeFile(station.root() + QStringLiteral("/.kestrune-replaced/x.jpg"), "kept aside");
    // "ſ" (long s) folds to "s".
    const auto run = station.runHelper(QStringLiteral("kestrune-list-named ."),
                                       "shoot/A.JPG\nb.jpg\n.ke\xc5\xbftrune-replaced/x.jpg\n");
    ASSERT_EQ(run.status, 0) << run.error.toStdString();
    const StationListing listing = SSHBackupStationLink::parseListAnswer(QString::fromUtf8(run.output));
    QStringList listed = listing.keys();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Shoot/a.jpg"), QStringLiteral("b.jpg")}));
}

// More names than one question carries are asked in several, and every name is answered in one of them.
TEST_F(NamedListing, ManyNamesAreAskedInSeveralQuestionsAndNoneIsLeftOut) {
    QStringList rels;
    QStringList there;
    for (int i = 0; i < 6000; ++i) {
        rels << QStringLiteral("Shoot/IMG_%1_%2.CR3")
                    .arg(i, 4, 10, QLatin1Char('0'))
                    .arg(QString(200, QLatin1Char('x')));
        // All there but the last, so that a name lost where one question ends and the next begins shows.
        if (i < 5999) {
            there << rels.last();
            TestFiles::writeFile(station.root() + QStringLiteral("/Cam A/") + rels.last(),
                                 QByteArray::number(i));
        }
    }
    SSHBackupStationLink link(station.target(), QStringLiteral("/nonexistent/key"), station.knownHosts());
    const StationListing listing = link.listNamed(QStringLiteral("Cam A"), rels);
    EXPECT_EQ(listing.size(), there.size());
    for (const QString &rel : there)
        EXPECT_TRUE(listing.contains(rel)) << "left out: " << rel.left(20).toStdString();
    for (const QString &rel : there)
        EXPECT_EQ(listing.value(rel).size, QByteArray::number(rels.indexOf(rel)).size()) << rel.toStdString();
    EXPECT_EQ(questions().filter(QStringLiteral("list-named Cam A")).size(), 2)
        << questions().join('\n').toStdString();
}

} // namespace
