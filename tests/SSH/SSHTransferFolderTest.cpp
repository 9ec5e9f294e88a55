#include "StationFixture.h"
#include "WorkingFolders.h"

#include "Copy/CancelFlag.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "SSH/SFTPStationFiles.h"
#include "SSH/SSHCollection.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <sys/file.h>
#include <unistd.h>

// Where rsync writes a file until it is whole: a folder of the pull's own beside the archive folders,
// which goes with what is in it when the pull ends, and nothing else of the archive with it.

namespace {

// Every entry below a folder, hidden ones and folders included, relative, sorted; a folder ends in "/".
QStringList entriesBelow(const QString &folder) {
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << QDir(folder).relativeFilePath(path) +
                   (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    out.sort();
    return out;
}

QStringList processesWhoseArgumentsHold(const QString &text) {
    QStringList found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text.toUtf8()))
            found << pid;
    }
    return found;
}

// What a pull's folder holds as its mark: the words, the folder's name and its identity.
QByteArray markOf(const QString &folderName, const QString &folder) {
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    return "kestrune: rsync's temporary files of one pull, in " + folderName.toUtf8() + " (" +
           QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ")\n";
}

class TransferFolder : public StationFixture {
protected:
    CopySummary collect(const CancelFlag &stop, const SSHProgressSink &sink = {}) {
        SFTPStationFiles files(target());
        return collectOverSSH(QStringLiteral("Studio"), files, QStringLiteral("Cam"), archive,
                              CopyRules{10, std::nullopt, now}, stop, sink, nullptr);
    }
    // Files whose names only look like rsync's temporary ones, in the archive folder and beside it.
    void placeLookalikes() {
        TestFiles::writeFile(inArchive(QStringLiteral(".x.jpg.AbC123")), "a photo of its own");
        TestFiles::writeFile(archive + QStringLiteral("/.y.jpg.XyZ789"), "another");
    }
    void expectLookalikesKept() {
        EXPECT_EQ(TestFiles::readFile(inArchive(QStringLiteral(".x.jpg.AbC123"))), "a photo of its own");
        EXPECT_EQ(TestFiles::readFile(archive + QStringLiteral("/.y.jpg.XyZ789")), "another");
    }
};

enum class Ending { stop, stationGone };

struct EndingCase {
    const char *name;
    Ending ending;
};

void PrintTo(const EndingCase &ending, std::ostream *out) {
    *out << ending.name;
}

class TransferEnding : public TransferFolder, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(TransferEnding, EndedMidFileItLeavesNoPartOfTheFileAndNoFolderOfItsOwnInTheArchive) {
    const qint64 size = qint64(8) << 30;
    stationFile(QStringLiteral("a.jpg"), 2048, 40);
    {
        QFile big(onStation(QStringLiteral("z-big.raw")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(size));
    }
    setModified(onStation(QStringLiteral("z-big.raw")), daysAgo(40));
    placeLookalikes();

    CancelFlag stop;
    std::atomic<bool> ended = false;
    QStringList archiveMidFile;
    QStringList archiveFolderMidFile;
    const CopySummary summary = collect(stop, [&](const TransferProgress &progress) {
        if (ended || progress.currentFile != QStringLiteral("z-big.raw") || progress.currentFileDone <= 0 ||
            progress.currentFileDone >= size)
            return;
        ended = true;
        // What a person sees in the archive while the big file is on its way.
        archiveFolderMidFile = entriesBelow(archive + QStringLiteral("/Cam"));
        archiveMidFile = entriesBelow(archive);
        if (GetParam().ending == Ending::stop) {
            stop.cancel();
        } else {
            for (const QString &pid : processesWhoseArgumentsHold(station))
                ::kill(pid.toInt(), SIGKILL);
        }
    });
    ASSERT_TRUE(ended) << "the big file was never reported part-way";
    ASSERT_TRUE(WorkingFolders::noneInside(archive));

    // Part-way, the big file's part lay in the pull's own folder, not in the archive folder.
    EXPECT_EQ(archiveFolderMidFile, QStringList({".x.jpg.AbC123", "a.jpg"}));
    const QStringList pullsOwn =
        archiveMidFile.filter(QRegularExpression(QStringLiteral("^\\.kestrune-transfer-[^/]+/$")));
    ASSERT_EQ(pullsOwn.size(), 1) << archiveMidFile.join(' ').toStdString();
    EXPECT_EQ(
        archiveMidFile
            .filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(pullsOwn.first()) +
                                       QStringLiteral("\\.?z-big\\.raw\\.[A-Za-z0-9]{6}$")))
            .size(),
        1)
        << archiveMidFile.join(' ').toStdString();

    if (GetParam().ending == Ending::stop) {
        EXPECT_TRUE(summary.cancelled);
        EXPECT_EQ(summary.errors, 0);
    } else {
        EXPECT_FALSE(summary.cancelled);
        EXPECT_EQ(summary.errors, 1) << "z-big.raw is not copied";
    }
    EXPECT_EQ(summary.copied, 1);
    // Afterwards: the photo that arrived, the lookalikes, and nothing of the transfer.
    EXPECT_EQ(entriesBelow(archive),
              QStringList({".y.jpg.XyZ789", "Cam/", "Cam/.x.jpg.AbC123", "Cam/a.jpg"}));
    expectLookalikesKept();
    EXPECT_EQ(QFileInfo(onStation(QStringLiteral("z-big.raw"))).size(), size);
}

INSTANTIATE_TEST_SUITE_P(Endings, TransferEnding,
                         ::testing::Values(EndingCase{"Stopped", Ending::stop},
                                           EndingCase{"StationGone", Ending::stationGone}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TransferFolder, ACopiedFileGoesStraightIntoTheArchiveAndThePullsFolderGoesAfter) {
    stationFile(QStringLiteral("a.jpg"), 1000, 40);
    stationFile(QStringLiteral("Day 1/b.jpg"), 2000, 40);
    placeLookalikes();
    CancelFlag noStop;
    const CopySummary summary = collect(noStop);
    EXPECT_EQ(summary.copied, 2);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(entriesBelow(archive), QStringList({".y.jpg.XyZ789", "Cam/", "Cam/.x.jpg.AbC123", "Cam/Day 1/",
                                                  "Cam/Day 1/b.jpg", "Cam/a.jpg"}));
    expectLookalikesKept();
}

// A pull's folder that an ended program left goes at the next pull only when it carries this program's
// mark and no running pull holds it; anything else of such a name stays as it is.
TEST_F(TransferFolder, OnlyALeftoverProvedOursGoesAtTheNextPull) {
    const QString ours = QStringLiteral(".kestrune-transfer-Ab12Cd34Ef56");
    const QString unmarked = QStringLiteral(".kestrune-transfer-NoMark000000");
    // Marks that fit another folder: by its name, by its identity.
    const QString otherName = QStringLiteral(".kestrune-transfer-OtherName000");
    const QString otherFolder = QStringLiteral(".kestrune-transfer-OtherFolder0");
    const QString held = QStringLiteral(".kestrune-transfer-HeldByAPull0");
    const QString link = QStringLiteral(".kestrune-transfer-ALink0000000");
    const QString linked = QStringLiteral("Elsewhere");
    // The mark as the folder `markedAs` would carry it, that folder's identity as `identityOf`'s.
    const auto makeFolder = [&](const QString &name, const QString &markedAs, const QString &identityOf) {
        QDir().mkpath(archive + '/' + name);
        TestFiles::writeFile(archive + '/' + name + QStringLiteral("/.a.jpg.Q1w2E3"), "half a photo");
        if (!markedAs.isEmpty())
            TestFiles::writeFile(archive + '/' + name + QStringLiteral("/kestrune-transfer"),
                                 markOf(markedAs, archive + '/' + identityOf));
    };
    makeFolder(ours, ours, ours);
    makeFolder(unmarked, {}, {});
    makeFolder(otherName, ours, otherName);
    makeFolder(otherFolder, otherFolder, ours);
    makeFolder(held, held, held);
    makeFolder(linked, link, linked);
    ASSERT_TRUE(QFile::link(linked, archive + '/' + link));
    // A running pull holds its folder.
    const int heldFd = ::open(QFile::encodeName(archive + '/' + held).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);
    stationFile(QStringLiteral("a.jpg"), 1000, 40);

    LogCapture log;
    CancelFlag noStop;
    const CopySummary summary = collect(noStop);
    ::close(heldFd);
    EXPECT_EQ(summary.copied, 1);
    EXPECT_FALSE(QFileInfo::exists(archive + '/' + ours)) << "the marked leftover nobody holds goes";
    for (const QString &kept : {unmarked, otherName, otherFolder, held, linked}) {
        EXPECT_EQ(TestFiles::readFile(archive + '/' + kept + QStringLiteral("/.a.jpg.Q1w2E3")),
                  "half a photo")
            << kept.toStdString();
    }
    EXPECT_TRUE(QFileInfo(archive + '/' + link).isSymLink());
    EXPECT_TRUE(log.contains(LogLevel::info, unmarked + QStringLiteral(": left alone")))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(LogLevel::info, otherName + QStringLiteral(": left alone")));
    EXPECT_TRUE(log.contains(LogLevel::info, otherFolder + QStringLiteral(": left alone")));
    EXPECT_TRUE(log.contains(LogLevel::info, link + QStringLiteral(": left alone")));
    EXPECT_EQ(entriesBelow(archive).filter(QStringLiteral("Cam/")), QStringList({"Cam/", "Cam/a.jpg"}));
}

} // namespace
