// An archive disk whose names are shorter than 255 bytes (a FUSE disk of the tests' own with a limit of
// 100): a photo whose name fits but whose partial file's long form does not is copied through the short
// form; one whose own name is too long is refused before a byte of it is copied, in words that give its
// length and the disk's limit, and stays where it is. The others are backed up and, once due, deleted.
#include "CopyTestSupport.h"

#include "Copy/CopyFaults.h"
#include "Copy/CopyPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include <sys/vfs.h>

namespace ShortNameLimitCases {

using namespace std::chrono_literals;

constexpr long kLimit = 100;
constexpr unsigned long kFuseMagic = 0x65735546UL;

// The test driver's disk over a folder, mounted while it lives.
class ShortNameDisk {
public:
    ShortNameDisk() {
        if (!dir_.isValid()) {
            reason_ = QStringLiteral("no temporary folder");
            return;
        }
        const QString below = dir_.filePath(QStringLiteral("below"));
        mountPoint_ = dir_.filePath(QStringLiteral("disk"));
        QDir().mkpath(below);
        QDir().mkpath(mountPoint_);
        driver_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver_.start(QStringLiteral(KESTRUNE_SHORT_NAME_DISK),
                      {below, mountPoint_, QString::number(kLimit)});
        if (!driver_.waitForStarted(10'000)) {
            reason_ = QStringLiteral("the disk's driver did not start");
            return;
        }
        // Mounted once the mount point is the driver's disk with its limit; bounded.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline && driver_.state() == QProcess::Running) {
            struct statfs fs {};
            if (::statfs(QFile::encodeName(mountPoint_).constData(), &fs) == 0 &&
                (unsigned long)fs.f_type == kFuseMagic && fs.f_namelen == kLimit) {
                mounted_ = true;
                return;
            }
            driver_.waitForFinished(10);
        }
        reason_ = QStringLiteral("the disk was not mounted (/dev/fuse and root are needed)");
    }
    ~ShortNameDisk() {
        if (mounted_)
            QProcess::execute(QStringLiteral("/usr/bin/umount"), {mountPoint_});
        if (driver_.state() != QProcess::NotRunning && !driver_.waitForFinished(10'000)) {
            driver_.kill();
            driver_.waitForFinished(5'000);
        }
    }
    QString unavailableReason() const { return reason_; }
    QString mountPoint() const { return mountPoint_; }

private:
    QTemporaryDir dir_;
    QProcess driver_;
    QString mountPoint_;
    QString reason_;
    bool mounted_ = false;
};

class ShortNameLimit : public CopyFixture {
protected:
    void SetUp() override {
        CopyFixture::SetUp();
        disk = std::make_unique<ShortNameDisk>();
        if (!disk->unavailableReason().isEmpty())
            GTEST_SKIP() << disk->unavailableReason().toStdString();
        dst = disk->mountPoint();
    }
    void TearDown() override {
        CopyFaults::setPauseHook({});
        disk.reset();
        CopyFixture::TearDown();
    }
    std::unique_ptr<ShortNameDisk> disk;
};

TEST_F(ShortNameLimit, AnArchiveWithShortNameLimits) {
    const QString fits = QStringLiteral("IMG_0001.JPG");
    // 90 bytes: "." + name + ".kestrune-partial" is 108.
    const QString partialTooLong = QString(86, QLatin1Char('P')) + QStringLiteral(".JPG");
    // 120 bytes, of which 20 are two-byte letters: its bytes count, not its characters.
    const QString tooLong =
        QString(10, QChar(0x00E9)) + QString(96, QLatin1Char('L')) + QStringLiteral(".JPG");
    ASSERT_EQ(QFile::encodeName(partialTooLong).size(), 90);
    ASSERT_EQ(QFile::encodeName(tooLong).size(), 120);
    const qint64 taken = nowNs - 10 * nsPerDay;
    for (const QString &name : {fits, partialTooLong, tooLong})
        writeFile(s(QStringLiteral("DCIM/") + name), QFile::encodeName(name).repeated(50), taken);

    std::mutex lock;
    std::set<std::string> copiedBytesOf;
    CopyFaults::setPauseHook([&](CopyFaults::Pause at, const std::string &name) {
        if (at == CopyFaults::Pause::afterCopyBytes || at == CopyFaults::Pause::beforeDataWrite) {
            std::lock_guard guard(lock);
            copiedBytesOf.insert(name);
        }
    });
    LogCapture log;
    const CopySummary first = run(rules(0, 14));
    ASSERT_FALSE(first.failure) << first.failure->toStdString();
    EXPECT_EQ(first.copied, 2) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(first.errors, 1);
    for (const QString &name : {fits, partialTooLong})
        EXPECT_EQ(readAll(b(QStringLiteral("DCIM/") + name)), QFile::encodeName(name).repeated(50))
            << name.toStdString();
    EXPECT_FALSE(copiedBytesOf.count(QFile::encodeName(tooLong).toStdString()))
        << "a name the disk cannot hold is refused before its bytes are copied";
    const QString shownSource =
        CopyPaths::shown(QFile::encodeName(s(QStringLiteral("DCIM/") + tooLong)).toStdString());
    const QStringList errors = log.messages(QStringLiteral("copy"));
    const bool said = std::any_of(errors.begin(), errors.end(), [&](const QString &line) {
        return line.startsWith(
                   QStringLiteral("Main Images: copy failed %1: its name is 120 bytes long, and the "
                                  "archive disk")
                       .arg(shownSource)) &&
               line.endsWith(QStringLiteral("takes names of at most 100 bytes"));
    });
    EXPECT_TRUE(said) << log.lines().join(QLatin1Char('\n')).toStdString();
    // Nothing of the refused copy, and no partial file, is left in the archive.
    EXPECT_EQ(
        QDir(b(QStringLiteral("DCIM"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{fits, partialTooLong}));

    const CopySummary deleting = run(rules(0, 5));
    ASSERT_FALSE(deleting.failure) << deleting.failure->toStdString();
    EXPECT_EQ(deleting.deleted, 2);
    EXPECT_EQ(deleting.errors, 1);
    EXPECT_FALSE(exists(s(QStringLiteral("DCIM/") + fits)));
    EXPECT_FALSE(exists(s(QStringLiteral("DCIM/") + partialTooLong)));
    EXPECT_EQ(readAll(s(QStringLiteral("DCIM/") + tooLong)), QFile::encodeName(tooLong).repeated(50))
        << "a photo the archive cannot hold stays where it is";
}

} // namespace ShortNameLimitCases
