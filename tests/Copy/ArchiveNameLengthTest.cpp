// Names as long as a disk takes. The partial file a copy writes first must fit wherever the photo's own
// name fits, however long the name and in whatever alphabet; a name the archive disk really cannot take
// is said as such, with its length and the disk's limit, and the photo stays at its source.
#include "CopyTestSupport.h"
#include "FuseDiskImage.h"
#include "TestFiles.h"

#include "Copy/ArchiveNameLength.h"
#include "Copy/FileCopy.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <climits>

namespace {

using Format = FuseDiskImage::Format;
using Attach = FuseDiskImage::Attach;

// A photo name of exactly `bytes` bytes in UTF-8: `unit` repeated, then ASCII to make up the rest, then
// ".jpg".
QString nameOfBytes(int bytes, const QString &unit) {
    QByteArray name;
    const QByteArray piece = unit.toUtf8();
    while (name.size() + piece.size() + 4 <= bytes)
        name += piece;
    while (name.size() + 4 < bytes)
        name += 'x';
    return QString::fromUtf8(name + ".jpg");
}

// Names of 238 to 255 bytes (those whose partial once did not fit), ASCII and in two- and three-byte
// letters, and a few short ones beside them.
QStringList longNames() {
    QStringList names;
    for (int bytes = 238; bytes <= NAME_MAX; ++bytes)
        names << nameOfBytes(bytes, QStringLiteral("a"));
    for (const QString &unit : {QStringLiteral("é"), QStringLiteral("写"), QStringLiteral("📷")})
        for (int bytes : {238, 240, 250, 254, 255})
            names << nameOfBytes(bytes, unit);
    names << QStringLiteral("IMG_0001.JPG") << nameOfBytes(237, QStringLiteral("a"));
    names.removeDuplicates();
    return names;
}

QByteArray bytesOf(const QString &name) {
    return "photo " + name.toUtf8();
}

class LongArchiveNames : public CopyFixture {
protected:
    // Every name once, old enough to delete; the run's summary.
    void writeAll(const QStringList &names) {
        for (const QString &name : names)
            writeFile(s(name), bytesOf(name), nowNs - 3 * nsPerDay);
    }
    // Each photo either in the archive whole or still at its source whole: none is lost.
    void expectNoneLost(const QStringList &names) {
        for (const QString &name : names) {
            const bool backedUp = exists(b(name)) && readAll(b(name)) == bytesOf(name);
            const bool kept = exists(s(name)) && readAll(s(name)) == bytesOf(name);
            EXPECT_TRUE(backedUp || kept) << name.toUtf8().size() << " bytes: " << name.toStdString();
        }
    }
    void expectNoPartialLeft() {
        for (const QString &rel : TestFiles::listBelow(dst))
            EXPECT_FALSE(rel.endsWith(QLatin1String(CopyEngine::partialSuffix))) << rel.toStdString();
    }
    std::unique_ptr<FuseDiskImage> disk;
};

// The archive on this computer's own disk (ext4, 255 bytes a name), and on an exFAT disk (255 characters
// a name): every name these disks take is backed up, deleted at its source only once its backup holds it.
TEST_F(LongArchiveNames, AnyNameTheArchiveTakesIsBackedUp) {
    const QStringList names = longNames();
    for (const bool onExfat : {false, true}) {
        SCOPED_TRACE(onExfat ? "exFAT archive" : "ext4 archive");
        if (onExfat) {
            disk = std::make_unique<FuseDiskImage>(Format::exfat, Attach::loopDevice);
            if (!disk->unavailableReason().isEmpty()) {
                ADD_FAILURE() << "exFAT disk: " << disk->unavailableReason().toStdString();
                continue;
            }
            dst = disk->mountPoint();
        }
        writeAll(names);
        LogCapture log;
        const CopySummary first = run(rules(10, 1));
        EXPECT_FALSE(first.failure) << first.failure->toStdString();
        EXPECT_EQ(first.errors, 0) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(first.copied, names.size());
        EXPECT_EQ(first.deleted, names.size());
        for (const QString &name : names) {
            EXPECT_EQ(readAll(b(name)), bytesOf(name))
                << name.toUtf8().size() << " bytes: " << name.toStdString();
            EXPECT_FALSE(exists(s(name))) << name.toStdString();
        }
        expectNoPartialLeft();
        // Written again with other bytes: each is copied over its earlier backup, which is kept aside.
        for (const QString &name : names)
            writeFile(s(name), bytesOf(name) + " again", nowNs - 2 * nsPerDay);
        const CopySummary second = run(rules(10));
        EXPECT_EQ(second.errors, 0) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(second.copied, names.size());
        for (const QString &name : names)
            EXPECT_EQ(readAll(b(name)), bytesOf(name) + " again") << name.toStdString();
        expectNoPartialLeft();
        QDir(src).removeRecursively();
        QDir().mkpath(src);
    }
}

// A leftover partial of a long name, from a copy that ended with its disk pulled out, is found under the
// same short name by the next copy of that photo and cleared.
TEST_F(LongArchiveNames, ALongNamesLeftoverPartialIsClearedByItsNextCopy) {
    const QString name = nameOfBytes(250, QStringLiteral("写"));
    const std::string partial = FileCopy::partialNameOf(name.toUtf8().toStdString());
    ASSERT_LE(partial.size(), size_t(NAME_MAX));
    EXPECT_EQ(partial, FileCopy::partialNameOf(name.toUtf8().toStdString())) << "always the same";
    EXPECT_EQ(CopyEngine::partialName(QStringLiteral("a.jpg")), QStringLiteral(".a.jpg.kestrune-partial"));
    writeFile(b(QString::fromStdString(partial)), "half of it", nowNs);
    writeFile(s(name), bytesOf(name), nowNs - 3 * nsPerDay);
    const CopySummary summary = run(rules(10));
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(summary.copied, 1);
    EXPECT_EQ(readAll(b(name)), bytesOf(name));
    expectNoPartialLeft();
}

// A source disk that counts characters (exFAT) holds names longer than the archive's 255 bytes: those
// photos stay at their source, said in words that give the name's length and the archive's limit, and
// the rest of the run goes on.
TEST_F(LongArchiveNames, ANameTheArchiveCannotTakeIsSaidWithItsLimit) {
    disk = std::make_unique<FuseDiskImage>(Format::exfat, Attach::loopDevice);
    if (!disk->unavailableReason().isEmpty())
        GTEST_SKIP() << disk->unavailableReason().toStdString();
    src = disk->mountPoint() + QStringLiteral("/Cam");
    ASSERT_TRUE(QDir().mkpath(src));
    const QString tooLong = nameOfBytes(300, QStringLiteral("写"));
    const QString justOver = nameOfBytes(NAME_MAX + 1, QStringLiteral("é"));
    const QStringList names{tooLong, justOver, QStringLiteral("IMG_0002.JPG"),
                            nameOfBytes(255, QStringLiteral("写"))};
    writeAll(names);
    ASSERT_TRUE(exists(s(tooLong))) << "the exFAT disk took the 300-byte name";
    LogCapture log;
    const CopySummary summary = run(rules(10, 1));
    EXPECT_FALSE(summary.failure) << summary.failure->toStdString();
    EXPECT_EQ(summary.errors, 2);
    EXPECT_EQ(summary.copied, 2);
    EXPECT_EQ(summary.deleted, 2);
    const QString lines = log.lines().join(QLatin1Char('\n'));
    for (const QString &name : {tooLong, justOver}) {
        EXPECT_TRUE(
            lines.contains(QStringLiteral("its name is %1 bytes long, and the archive disk (ext4) takes "
                                          "names of at most 255 bytes")
                               .arg(name.toUtf8().size())))
            << lines.toStdString();
        EXPECT_EQ(readAll(s(name)), bytesOf(name)) << "stays at its source";
    }
    expectNoneLost(names);
    expectNoPartialLeft();
}

// The words in each disk's own measure.
TEST(ArchiveNameLengthWords, GiveTheLengthAndTheLimitInTheDisksOwnMeasure) {
    const std::string name = QStringLiteral("写写写.jpg").toUtf8().toStdString();
    EXPECT_EQ(
        ArchiveNameLength::tooLongText(name, 255, QStringLiteral("ext4")),
        QStringLiteral("its name is 13 bytes long, and the archive disk (ext4) takes names of at most 255 "
                       "bytes"));
    EXPECT_EQ(ArchiveNameLength::tooLongText(name, 255, QStringLiteral("exFAT")),
              QStringLiteral("its name is 7 characters long, and the archive disk (exFAT) takes names of at "
                             "most 255 characters"));
    EXPECT_EQ(
        ArchiveNameLength::tooLongText(name, 143, QString()),
        QStringLiteral("its name is 13 bytes long, and the archive disk takes names of at most 143 bytes"));
}

} // namespace
