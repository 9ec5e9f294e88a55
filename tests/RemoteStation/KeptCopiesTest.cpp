// The kept folder of a station folder: which copies the visible archive holds too, and their removal,
// each copy checked again at the moment it goes.
#include "TestFiles.h"

#include "Copy/StationFolderLock.h"
#include "RemoteStation/KeptCopies.h"
#include "RemoteStation/SendFolderTree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class KeptCopiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(QStringLiteral("Shared"));
        put(QStringLiteral("a.jpg"), bytesA);
        put(QStringLiteral("Sub/b.jpg"), bytesB);
        // A station's photo archived beside another's is in the archive too.
        put(QStringLiteral("studiob/Sub/c.jpg"), bytesC);
        put(QStringLiteral(".kestrune-stations/studiob.json"), bytesD);
        put(QStringLiteral(".kestrune-replaced/2026-12-01_101010_studiob_77/a.jpg"), bytesA);
        // The same size as b.jpg, other bytes: nothing else holds them.
        put(QStringLiteral(".kestrune-replaced/2026-12-01_101010_studiob_77/Sub/b.jpg"), otherB);
        put(QStringLiteral(".kestrune-replaced/2026-12-02_090000_Cam_5/c.jpg"), bytesC);
        // Its bytes are only in a check-in record, which is no photo of the archive.
        put(QStringLiteral(".kestrune-replaced/2026-12-02_090000_Cam_5/d.jpg"), bytesD);
        // A transfer's arrival waiting to be placed is no twin in the archive.
        put(QStringLiteral(".kestrune-receiving/4242/arrived/d.jpg"), bytesD);
        outside = dir.filePath(QStringLiteral("outside.jpg"));
        TestFiles::writeFile(outside, bytesA);
        ASSERT_EQ(
            ::symlink(QFile::encodeName(outside).constData(),
                      QFile::encodeName(root + QStringLiteral("/.kestrune-replaced/2026-12-02_090000_Cam_5/"
                                                              "link.jpg"))
                          .constData()),
            0);
    }

    void put(const QString &rel, const QByteArray &bytes) {
        TestFiles::writeFile(root + QLatin1Char('/') + rel, bytes);
    }

    // Every path below the station folder with its bytes ("-> target" for a link).
    QMap<QString, QByteArray> everything() const {
        QMap<QString, QByteArray> all;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            all.insert(QDir(root).relativeFilePath(path),
                       info.isSymLink() ? "-> " + QFile::encodeName(info.symLinkTarget())
                                        : TestFiles::readFile(path));
        }
        return all;
    }

    QTemporaryDir dir;
    QString root;
    QString outside;
    const QByteArray bytesA = QByteArray(3000, 'A');
    const QByteArray bytesB = QByteArray(4000, 'B');
    const QByteArray otherB = QByteArray(4000, 'b');
    const QByteArray bytesC = QByteArray(5000, 'C');
    const QByteArray bytesD = QByteArray(7, 'D');
};

TEST_F(KeptCopiesTest, KeptCopiesAlsoInTheArchiveAreCountedThenOnlyTheyGo) {
    const KeptCopies::Found found = KeptCopies::find(root);
    EXPECT_EQ(found.keptCount, 4);
    EXPECT_EQ(found.keptBytes, 3000 + 4000 + 5000 + 7);
    EXPECT_EQ(found.count(), 2);
    EXPECT_EQ(found.bytes(), 3000 + 5000);
    QStringList twins;
    for (const KeptCopies::Copy &copy : found.alsoInArchive)
        twins << copy.keptRel + QStringLiteral(" = ") + copy.twinRel;
    twins.sort();
    EXPECT_EQ(twins, (QStringList{".kestrune-replaced/2026-12-01_101010_studiob_77/a.jpg = a.jpg",
                                  ".kestrune-replaced/2026-12-02_090000_Cam_5/c.jpg = studiob/Sub/c.jpg"}));
    // Counting touches nothing.
    QMap<QString, QByteArray> expected = everything();
    EXPECT_EQ(KeptCopies::find(root).count(), 2);
    EXPECT_EQ(everything(), expected);

    const KeptCopies::Removed removed = KeptCopies::remove(found);
    EXPECT_EQ(removed.count, 2);
    EXPECT_EQ(removed.bytes, 3000 + 5000);
    EXPECT_EQ(removed.changed, 0);
    EXPECT_EQ(removed.errors, 0);
    expected.remove(QStringLiteral(".kestrune-replaced/2026-12-01_101010_studiob_77/a.jpg"));
    expected.remove(QStringLiteral(".kestrune-replaced/2026-12-02_090000_Cam_5/c.jpg"));
    // The placing lock that the removal shares with the receives.
    expected.insert(QStringLiteral(".kestrune-receiving/placing.lock"), QByteArray());
    EXPECT_EQ(everything(), expected);
    EXPECT_EQ(TestFiles::readFile(outside), bytesA) << "the link's target is no kept copy";
    EXPECT_EQ(KeptCopies::find(root).count(), 0);
}

// Between the count and the removal the world moves: a copy goes only while it is the file counted and
// its twin in the archive still holds its bytes.
TEST_F(KeptCopiesTest, KeptCopiesAlsoInTheArchiveStayWhenTheyOrTheirTwinChangedAfterTheCount) {
    const QString keptA = QStringLiteral(".kestrune-replaced/2026-12-01_101010_studiob_77/a.jpg");
    struct Case {
        const char *label;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the twin rewritten with other bytes", [&] { put(QStringLiteral("a.jpg"), QByteArray(3000, 'x')); }},
        {"the twin gone", [&] { ASSERT_TRUE(QFile::remove(root + QStringLiteral("/a.jpg"))); }},
        {"the copy rewritten", [&] { put(keptA, QByteArray(3000, 'y')); }},
        {"the copy swapped for a link to the twin",
         [&] {
             ASSERT_TRUE(QFile::remove(root + QLatin1Char('/') + keptA));
             ASSERT_EQ(::symlink(QFile::encodeName(root + QStringLiteral("/a.jpg")).constData(),
                                 QFile::encodeName(root + QLatin1Char('/') + keptA).constData()),
                       0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        put(QStringLiteral("a.jpg"), bytesA);
        QFile::remove(root + QLatin1Char('/') + keptA);
        put(keptA, bytesA);
        const KeptCopies::Found found = KeptCopies::find(root);
        ASSERT_EQ(found.count(), 2);
        ASSERT_NO_FATAL_FAILURE(c.change());
        const QMap<QString, QByteArray> before = everything();
        const KeptCopies::Removed removed = KeptCopies::remove(found);
        EXPECT_EQ(removed.count, 1) << "only the copy of c.jpg";
        EXPECT_EQ(removed.changed, 1);
        QMap<QString, QByteArray> expected = before;
        expected.remove(QStringLiteral(".kestrune-replaced/2026-12-02_090000_Cam_5/c.jpg"));
        expected.insert(QStringLiteral(".kestrune-receiving/placing.lock"), QByteArray());
        EXPECT_EQ(everything(), expected);
        put(QStringLiteral(".kestrune-replaced/2026-12-02_090000_Cam_5/c.jpg"), bytesC);
    }
}

// A receive keeps a file aside and places the arrival under the lock of the station folder; while it does,
// the kept copy may for a moment be the visible file itself under a second name. Removing kept copies
// then must neither remove that name nor act while the lock is held.
TEST_F(KeptCopiesTest, KeptCopiesRemovedWhileAReceivePlacesLeaveTheLastCopyOfEveryPhoto) {
    const QString visible = root + QStringLiteral("/Sub/b.jpg");
    const QString keptLink = root + QStringLiteral("/.kestrune-replaced/2026-12-03_080000_Cam_9/Sub/b.jpg");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(keptLink).path()));
    ASSERT_EQ(::link(QFile::encodeName(visible).constData(), QFile::encodeName(keptLink).constData()), 0);

    SCOPED_TRACE("one file under two names is no copy of itself");
    const KeptCopies::Found found = KeptCopies::find(root);
    QStringList kept;
    for (const KeptCopies::Copy &copy : found.alsoInArchive)
        kept << copy.keptRel;
    EXPECT_FALSE(kept.contains(QStringLiteral(".kestrune-replaced/2026-12-03_080000_Cam_9/Sub/b.jpg")));
    ASSERT_EQ(found.count(), 2);

    // The same pair found before the link was made, as a count made a moment earlier would list it.
    KeptCopies::Found stale = found;
    KeptCopies::Copy pair;
    const SendFolderTree tree(root);
    const std::optional<SendFolderTree::Stamp> stamp = tree.stamp(QStringLiteral("Sub/b.jpg"));
    ASSERT_TRUE(stamp);
    pair.keptRel = QStringLiteral(".kestrune-replaced/2026-12-03_080000_Cam_9/Sub/b.jpg");
    pair.twinRel = QStringLiteral("Sub/b.jpg");
    pair.keptStamp = pair.twinStamp = *stamp;
    pair.hash = QCryptographicHash::hash(bytesB, QCryptographicHash::Sha256).toHex();
    ASSERT_EQ(tree.contentHash(pair.keptRel, pair.keptStamp), pair.hash);
    stale.alsoInArchive = {pair};
    EXPECT_EQ(KeptCopies::remove(stale).count, 0);
    EXPECT_TRUE(QFileInfo::exists(keptLink));

    SCOPED_TRACE("a receive holding the station folder's lock");
    const int folder = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    StationFolderLock receive;
    ASSERT_EQ(receive.take(folder, std::chrono::milliseconds(0)), 0);
    const QMap<QString, QByteArray> before = everything();
    const KeptCopies::Removed waited = KeptCopies::remove(found, std::chrono::milliseconds(150));
    EXPECT_EQ(waited.count, 0);
    EXPECT_EQ(waited.busy, 2);
    EXPECT_EQ(everything(), before) << "nothing goes while a receive places";
    receive.release();
    ::close(folder);
    EXPECT_EQ(KeptCopies::remove(found).count, 2);
    EXPECT_EQ(TestFiles::readFile(visible), bytesB);
    EXPECT_EQ(TestFiles::readFile(keptLink), bytesB);
}

} // namespace
