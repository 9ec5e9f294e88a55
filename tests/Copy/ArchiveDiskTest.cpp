// Archive disks as a studio plugs them in: exFAT and NTFS images mounted through their FUSE drivers on
// loop devices. What these disks do differently from the computer's own disk (letter case, the names they
// refuse, a driver that ends when the disk is pulled) must never cost a photo, and is told as what it is.
#include "CopyTestSupport.h"
#include "FolderTwinsCase.h"
#include "FuseDiskImage.h"
#include "TestFiles.h"

#include "Copy/CopyFaults.h"
#include "Copy/Fd.h"
#include "Copy/LetterCase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Format = FuseDiskImage::Format;
using Attach = FuseDiskImage::Attach;

// The contents of every regular file below the folder, partial files too.
QSet<QByteArray> contentsBelow(const QString &folder) {
    QSet<QByteArray> contents;
    for (const QString &rel : TestFiles::listBelow(folder)) {
        QFile file(folder + QLatin1Char('/') + rel);
        if (file.open(QIODevice::ReadOnly))
            contents.insert(file.readAll());
    }
    return contents;
}

// Every file below the folder, partial files too, by its path below it.
QStringList filesBelow(const QString &folder) {
    return TestFiles::listBelow(folder);
}

class ArchiveDisk : public CopyFixture {
protected:
    // Mounts the disk as the archive (the destination root), or says why the test cannot run here.
    bool useDisk(std::unique_ptr<FuseDiskImage> image) {
        disk = std::move(image);
        if (!disk->unavailableReason().isEmpty()) {
            skipReason = disk->unavailableReason();
            return false;
        }
        dst = disk->mountPoint();
        return true;
    }
    std::unique_ptr<FuseDiskImage> disk;
    QString skipReason;
};

struct TwinsCase {
    const char *name;
    Format format;
    // The disk takes names that differ only in letter case for one.
    bool foldsCase;
};

void PrintTo(const TwinsCase &c, std::ostream *out) {
    *out << c.name;
}

class LetterCaseTwins : public ArchiveDisk, public ::testing::WithParamInterface<TwinsCase> {};

// Twins of equal size and date on the first run, then twins of different sizes over two runs, with the
// delete rule on: every photo's bytes end in the archive or stay at the source, and a disk that folds
// letter case has each clash named.
TEST_P(LetterCaseTwins, NeverCostAPhotoAndAClashIsNamed) {
    const TwinsCase c = GetParam();
    if (!useDisk(std::make_unique<FuseDiskImage>(c.format, Attach::loopDevice)))
        GTEST_SKIP() << skipReason.toStdString();
    const qint64 old = nowNs - 20 * nsPerDay;
    // Names, sizes: first the equal twins, then twins of different sizes.
    const QList<QPair<QString, int>> files = {
        {QStringLiteral("IMG_0001.CR3"), 200000},  {QStringLiteral("img_0001.cr3"), 200000},
        {QStringLiteral("IMG_1.JPG"), 30000},      {QStringLiteral("img_1.jpg"), 31000},
        {QStringLiteral("Foto_Ä.jpg"), 20000},     {QStringLiteral("foto_ä.jpg"), 21000},
        {QStringLiteral("dsc_2.jpg"), 12000},      {QStringLiteral("DSC_2.JPG"), 13000},
        {QStringLiteral("shoot/a.jpg"), 5000},     {QStringLiteral("shoot/A.jpg"), 6000},
        {QStringLiteral("shoot/alone.jpg"), 7000}, {QStringLiteral("other.jpg"), 8000},
    };
    QSet<QByteArray> everyPhoto;
    for (const auto &[name, size] : files) {
        writeFile(s(name), namedContent(name, size), old);
        everyPhoto.insert(namedContent(name, size));
    }

    LogCapture log;
    const CopySummary first = run(rules(10, 10));
    const CopySummary second = run(rules(10, 10));
    ASSERT_FALSE(first.failure) << first.failure->toStdString();
    ASSERT_FALSE(second.failure) << second.failure->toStdString();

    QSet<QByteArray> kept = contentsBelow(b(QString()));
    kept.unite(contentsBelow(src));
    for (const auto &[name, size] : files)
        EXPECT_TRUE(kept.contains(namedContent(name, size)))
            << name.toStdString() << " is neither in the archive nor at its source";
    EXPECT_EQ(kept.size(), everyPhoto.size());
    for (const QString &file : filesBelow(b(QString())))
        EXPECT_FALSE(file.endsWith(QLatin1String(".kestrune-partial"))) << file.toStdString();

    const QStringList errors = log.messages(LogLevel::error);
    if (!c.foldsCase) {
        // Both names of every pair archived side by side, and every source deleted.
        EXPECT_EQ(first.errors + second.errors, 0) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(first.copied, files.size());
        EXPECT_EQ(first.deleted, files.size());
        for (const auto &[name, size] : files)
            EXPECT_EQ(readAll(b(name)), namedContent(name, size)) << name.toStdString();
        return;
    }
    // One of each ASCII pair is archived and deleted, the other stays with its clash named on each run.
    for (const auto &[upper, lower] :
         {std::pair{"IMG_0001.CR3", "img_0001.cr3"}, std::pair{"IMG_1.JPG", "img_1.jpg"},
          std::pair{"dsc_2.jpg", "DSC_2.JPG"}, std::pair{"shoot/a.jpg", "shoot/A.jpg"}}) {
        const QString one = QString::fromUtf8(upper);
        const QString two = QString::fromUtf8(lower);
        EXPECT_NE(exists(s(one)), exists(s(two)))
            << "exactly one of " << upper << " and " << lower << " stays";
        const QString stays = exists(s(one)) ? one : two;
        const QString leaf = stays.section(QLatin1Char('/'), -1);
        const qsizetype named = std::count_if(errors.begin(), errors.end(), [&](const QString &line) {
            return line.contains(leaf) && line.contains(QStringLiteral("the archive disk does not tell"));
        });
        EXPECT_GE(named, 2) << stays.toStdString() << " named as a clash on both runs";
    }
    EXPECT_GE(first.errors, 4);
    EXPECT_GE(second.errors, 4);
    EXPECT_EQ(readAll(b(QStringLiteral("other.jpg"))), namedContent(QStringLiteral("other.jpg"), 8000));
    EXPECT_FALSE(exists(s(QStringLiteral("other.jpg"))));
}

INSTANTIATE_TEST_SUITE_P(Disks, LetterCaseTwins,
                         ::testing::Values(TwinsCase{"exFAT", Format::exfat, true},
                                           TwinsCase{"NTFS", Format::ntfs, false},
                                           TwinsCase{"NTFSIgnoringCase", Format::ntfsIgnoringCase, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ProbeCase {
    const char *name;
    Format format;
    bool folds;
    bool showsNames;
};

void PrintTo(const ProbeCase &c, std::ostream *out) {
    *out << c.name;
}

class LetterCaseQuestion : public ArchiveDisk, public ::testing::WithParamInterface<ProbeCase> {};

// The one question asked of a destination: whether its disk folds letter case and whether its listings
// show names as given, answered by the disk itself and leaving nothing behind on it; a dry run, which may
// not write, still learns that the disk folds.
TEST_P(LetterCaseQuestion, IsAnsweredByTheDiskAndLeavesNothing) {
    const ProbeCase c = GetParam();
    if (!useDisk(std::make_unique<FuseDiskImage>(c.format, Attach::loopDevice)))
        GTEST_SKIP() << skipReason.toStdString();
    const Fd root(::open(QFile::encodeName(dst).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root.valid());
    const LetterCase::Disk disk = LetterCase::ask(root.get(), true);
    EXPECT_EQ(disk.folds, c.folds);
    EXPECT_EQ(disk.showsNames, c.showsNames);
    EXPECT_TRUE(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    if (c.folds) {
        // Without writing, an entry looked up in the other case tells.
        writeFile(dst + QStringLiteral("/Photos/a.jpg"), "a", nowNs);
        EXPECT_TRUE(LetterCase::ask(root.get(), false).folds);
    }
    const Fd local(::open(QFile::encodeName(src).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_FALSE(LetterCase::ask(local.get(), true).folds) << "the computer's own disk";
}

INSTANTIATE_TEST_SUITE_P(Disks, LetterCaseQuestion,
                         ::testing::Values(ProbeCase{"exFAT", Format::exfat, true, true},
                                           ProbeCase{"NTFS", Format::ntfs, false, true},
                                           ProbeCase{"NTFSIgnoringCase", Format::ntfsIgnoringCase, true,
                                                     false}),
                         [](const auto &info) { return std::string(info.param.name); });

class FolderTwins : public ArchiveDisk, public ::testing::WithParamInterface<FolderTwinsCase> {};

// Folders whose names differ only in letter case, as two cards bring them, on disks that fold case, with
// the delete rule on: a folder that the disk takes for another is never a way into that one, so every
// photo ends in the archive or stays at its source, the clash is told with both paths, and the disk's
// driver lives on.
TEST_P(FolderTwins, FolderNamesThatDifferOnlyInLetterCase) {
    const FolderTwinsCase c = GetParam();
    if (!useDisk(std::make_unique<FuseDiskImage>(c.format, Attach::loopDevice)))
        GTEST_SKIP() << skipReason.toStdString();
    const qint64 old = nowNs - 20 * nsPerDay;
    const QList<FolderTwinPhoto> photos = folderTwinPhotos();
    QList<QByteArray> contents;
    auto second = [&](const FolderTwinPhoto &photo) { return folderTwinSecondContent(c, photo); };
    for (const FolderTwinPhoto &photo : photos) {
        writeFile(s(photo.first), namedContent(photo.first, photo.size), old);
        contents << namedContent(photo.first, photo.size) << second(photo);
    }

    LogCapture log;
    QList<CopySummary> runs;
    if (!c.oneRun)
        runs << run(rules(10, 10));
    for (const FolderTwinPhoto &photo : photos)
        writeFile(s(photo.second), second(photo), old);
    runs << run(rules(10, 10));
    runs << run(rules(10, 10));

    struct stat mount {};
    ASSERT_EQ(::stat(QFile::encodeName(dst).constData(), &mount), 0)
        << "the disk's driver ended: " << std::strerror(errno);
    ASSERT_TRUE(QDir(dst).exists(QStringLiteral("Cam")));
    for (const CopySummary &summary : runs)
        EXPECT_FALSE(summary.failure) << summary.failure->toStdString();

    // Visible or kept aside anywhere on the disk, or still at the source.
    QSet<QByteArray> kept = contentsBelow(dst);
    kept.unite(contentsBelow(src));
    for (qsizetype i = 0; i < contents.size(); ++i)
        EXPECT_TRUE(kept.contains(contents.at(i)))
            << photos.at(i / 2).first.toStdString() << (i % 2 ? " (second card's)" : "")
            << " is neither in the archive nor at its source";
    for (const QString &file : filesBelow(dst))
        EXPECT_FALSE(file.endsWith(QLatin1String(".kestrune-partial"))) << file.toStdString();

    const QStringList errors = log.messages(LogLevel::error);
    for (const FolderTwinPhoto &photo : photos) {
        // One of the two is archived under its own path and deleted, the other stays at the source.
        EXPECT_NE(exists(s(photo.first)), exists(s(photo.second))) << photo.first.toStdString();
        const bool firstStays = exists(s(photo.first));
        const QString archived = firstStays ? photo.second : photo.first;
        const QString stays = firstStays ? photo.first : photo.second;
        EXPECT_EQ(readAll(b(archived)), firstStays ? second(photo) : namedContent(photo.first, photo.size))
            << archived.toStdString();
        // The line names the photo left at its source and both folders (the top ones, where they part).
        const QString stayingFolder = stays.section(QLatin1Char('/'), 0, 0);
        const QString archivedFolder = archived.section(QLatin1Char('/'), 0, 0);
        const qsizetype named = std::count_if(errors.begin(), errors.end(), [&](const QString &line) {
            return line.contains(s(stays)) && line.contains(QStringLiteral("Cam/") + stayingFolder) &&
                   line.contains(QStringLiteral("Cam/") + archivedFolder) &&
                   line.contains(QStringLiteral("the archive disk does not tell"));
        });
        EXPECT_GE(named, 2) << stays.toStdString() << " named as a clash with both folders on each run\n"
                            << errors.join(QLatin1Char('\n')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, FolderTwins, ::testing::ValuesIn(folderTwinsCases()),
                         [](const auto &info) { return std::string(info.param.name); });

struct RefusedCase {
    const char *name;
    Format format;
    const char *options;
    const char *kind;
};

void PrintTo(const RefusedCase &c, std::ostream *out) {
    *out << c.name;
}

class RefusedNames : public ArchiveDisk, public ::testing::WithParamInterface<RefusedCase> {};

// A name with a character the disk cannot hold: the source stays, and the line says the disk refuses the
// name rather than that a file is missing.
TEST_P(RefusedNames, AreToldAsTheDisksRefusalWithItsKind) {
    const RefusedCase c = GetParam();
    if (!useDisk(std::make_unique<FuseDiskImage>(c.format, Attach::loopDevice, QString::fromUtf8(c.options))))
        GTEST_SKIP() << skipReason.toStdString();
    const QStringList names = {QStringLiteral("a:b.jpg"), QStringLiteral("what?.jpg"),
                               QStringLiteral("quote\".jpg"), QStringLiteral("back\\slash.jpg")};
    for (const QString &name : names)
        writeFile(s(name), name.toUtf8(), nowNs - 20 * nsPerDay);
    writeFile(s(QStringLiteral("fine.jpg")), "fine", nowNs - 20 * nsPerDay);

    LogCapture log;
    const CopySummary summary = run(rules(10, 10));

    EXPECT_FALSE(summary.failure);
    EXPECT_EQ(summary.errors, names.size());
    EXPECT_EQ(summary.copied, 1);
    for (const QString &name : names)
        EXPECT_TRUE(exists(s(name))) << name.toStdString();
    const QStringList errors = log.messages(LogLevel::error);
    ASSERT_EQ(errors.size(), names.size());
    const QString refusal =
        QStringLiteral("the archive disk (%1) does not allow the name ").arg(QString::fromUtf8(c.kind));
    for (const QString &line : errors)
        EXPECT_TRUE(line.contains(refusal)) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Disks, RefusedNames,
                         ::testing::Values(RefusedCase{"exFAT", Format::exfat, "", "exFAT"},
                                           RefusedCase{"NTFSWindowsNames", Format::ntfs, "windows_names",
                                                       "NTFS"}),
                         [](const auto &info) { return std::string(info.param.name); });

// NTFS kept to Windows names takes the hidden partial file's name and refuses only the file's own, at the
// rename: a reserved device name, a name ending in a dot or in a blank. Told as the disk's refusal too.
TEST_F(ArchiveDisk, NamesRefusedOnlyAtTheRenameAreToldAsTheDisksRefusal) {
    if (!useDisk(std::make_unique<FuseDiskImage>(Format::ntfs, Attach::loopDevice,
                                                 QStringLiteral("windows_names"))))
        GTEST_SKIP() << skipReason.toStdString();
    const QStringList names = {QStringLiteral("CON.jpg"), QStringLiteral("dot.jpg."),
                               QStringLiteral("sp.jpg ")};
    for (const QString &name : names)
        writeFile(s(name), name.toUtf8(), nowNs - 20 * nsPerDay);
    writeFile(s(QStringLiteral("fine.jpg")), "fine", nowNs - 20 * nsPerDay);

    LogCapture log;
    const CopySummary summary = run(rules(10, 10));

    EXPECT_FALSE(summary.failure);
    EXPECT_EQ(summary.copied, 1);
    EXPECT_EQ(summary.errors, names.size());
    for (const QString &name : names)
        EXPECT_TRUE(exists(s(name))) << name.toStdString();
    EXPECT_EQ(filesBelow(b(QString())), QStringList{QStringLiteral("fine.jpg")});
    const QStringList errors = log.messages(LogLevel::error);
    ASSERT_EQ(errors.size(), names.size()) << errors.join(QLatin1Char('\n')).toStdString();
    for (const QString &line : errors)
        EXPECT_TRUE(line.contains(QStringLiteral("the archive disk (NTFS) does not allow the name ")))
            << line.toStdString();
}

struct RefusedFolderCase {
    const char *name;
    Format format;
    const char *options;
    const char *kind;
    std::vector<const char *> folders;
};

void PrintTo(const RefusedFolderCase &c, std::ostream *out) {
    *out << c.name;
}

class RefusedFolderNames : public ArchiveDisk, public ::testing::WithParamInterface<RefusedFolderCase> {};

// A folder whose name the disk refuses reads as that refusal, as a file's name does, never as the bare
// error the driver gives for it ("Invalid argument", "No such file or directory"); its photos stay.
TEST_P(RefusedFolderNames, AreToldAsTheDisksRefusalOfTheFolderName) {
    const RefusedFolderCase c = GetParam();
    if (!useDisk(std::make_unique<FuseDiskImage>(c.format, Attach::loopDevice, QString::fromUtf8(c.options))))
        GTEST_SKIP() << skipReason.toStdString();
    for (const char *folder : c.folders)
        writeFile(s(QString::fromUtf8(folder) + QStringLiteral("/img.jpg")), folder, nowNs - 20 * nsPerDay);
    writeFile(s(QStringLiteral("fine/img.jpg")), "fine", nowNs - 20 * nsPerDay);

    LogCapture log;
    const CopySummary summary = run(rules(10, 10));

    EXPECT_FALSE(summary.failure);
    EXPECT_EQ(summary.copied, 1);
    EXPECT_EQ(summary.errors, qsizetype(c.folders.size()));
    const QStringList errors = log.messages(LogLevel::error);
    ASSERT_EQ(errors.size(), qsizetype(c.folders.size())) << errors.join(QLatin1Char('\n')).toStdString();
    for (const char *folder : c.folders) {
        const QString name = QString::fromUtf8(folder);
        EXPECT_TRUE(exists(s(name + QStringLiteral("/img.jpg")))) << folder;
        const qsizetype told = std::count_if(errors.begin(), errors.end(), [&](const QString &line) {
            return line.contains(
                       QStringLiteral("the archive disk (%1) does not allow the folder name “Cam/%2”")
                           .arg(QString::fromUtf8(c.kind), name)) &&
                   !line.contains(QStringLiteral("Invalid argument")) &&
                   !line.contains(QStringLiteral("No such file or directory"));
        });
        EXPECT_EQ(told, 1) << folder << "\n" << errors.join(QLatin1Char('\n')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Disks, RefusedFolderNames,
    ::testing::Values(
        RefusedFolderCase{"exFAT", Format::exfat, "", "exFAT", {"q?d", "a:b"}},
        RefusedFolderCase{
            "NTFSWindowsNames", Format::ntfs, "windows_names", "NTFS", {"CON", "dir.", "sp ", "q?d"}}),
    [](const auto &info) { return std::string(info.param.name); });

// NTFS mounted with "ignore_case" lists every name in lower case: a card's upper-case folders cannot be
// held to any listing. The line says so and how to mount the disk instead, never that another folder
// (one that does not exist) is in the way.
TEST_F(ArchiveDisk, ADiskThatListsNamesInLowerCaseSaysSoAndHowToMountIt) {
    if (!useDisk(std::make_unique<FuseDiskImage>(Format::ntfsIgnoringCase, Attach::loopDevice)))
        GTEST_SKIP() << skipReason.toStdString();
    const QStringList photos = {QStringLiteral("T1/DCIM/img_0001.jpg"),
                                QStringLiteral("T1/DCIM/img_0002.jpg"),
                                QStringLiteral("T1/MISC/img_0003.jpg")};
    for (const QString &photo : photos)
        writeFile(s(photo), photo.toUtf8(), nowNs - 20 * nsPerDay);

    LogCapture log;
    const CopySummary summary = run(rules(10, 10));

    EXPECT_FALSE(summary.failure);
    for (const QString &photo : photos)
        EXPECT_TRUE(exists(s(photo))) << photo.toStdString();
    const QStringList errors = log.messages(LogLevel::error);
    ASSERT_EQ(errors.size(), photos.size()) << errors.join(QLatin1Char('\n')).toStdString();
    for (const QString &line : errors) {
        EXPECT_TRUE(line.contains(QStringLiteral("lists names only in lower case"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("without the “ignore_case” option"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("already in the archive"))) << line.toStdString();
    }
}

// A driver that died a moment ago: the kernel still answers a look at the mount point and at the archive
// folder from its cache, while every copy fails. The source ends as a destination that is gone.
TEST_F(ArchiveDisk, ADriverThatDiedWhileItsMountAnswersFromCacheIsADestinationGone) {
    if (!useDisk(std::make_unique<FuseDiskImage>(Format::exfat, Attach::loopDevice)))
        GTEST_SKIP() << skipReason.toStdString();
    ASSERT_TRUE(QDir().mkpath(b(QString())));
    for (const QString &name : {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")})
        writeFile(s(name), namedContent(name, 4000), nowNs - 20 * nsPerDay);
    bool killed = false;
    CopyFaults::setPauseHook([&](CopyFaults::Pause point, const std::string &) {
        if (point != CopyFaults::Pause::afterWalk)
            return;
        // Fresh in the kernel's cache when the driver goes.
        struct stat st {};
        ::stat(QFile::encodeName(dst).constData(), &st);
        ::stat(QFile::encodeName(b(QString())).constData(), &st);
        killed = disk->killDriver(true);
    });
    LogCapture log;
    const CopySummary summary = run(rules(10, 10));
    CopyFaults::clearAll();
    ASSERT_TRUE(killed) << "the disk's driver could not be ended";

    ASSERT_TRUE(summary.failure) << summary.text().toStdString();
    EXPECT_TRUE(summary.failure->startsWith(QStringLiteral("destination is gone: ")))
        << summary.failure->toStdString();
    EXPECT_LE(summary.errors, 1);
    EXPECT_EQ(summary.deleted, 0);
    for (const QString &name : {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")})
        EXPECT_TRUE(exists(s(name)));
}

struct PulledCase {
    const char *name;
    // The files were archived by an earlier run: the pulled run only deletes.
    bool archivedBefore;
};

void PrintTo(const PulledCase &c, std::ostream *out) {
    *out << c.name;
}

class PulledDisk : public ArchiveDisk, public ::testing::WithParamInterface<PulledCase> {};

// Pulling the disk out ends its driver: the source ends at the first failure as a destination that is
// gone, not with one error per file, and the next run on the disk plugged in again leaves no partial file.
TEST_P(PulledDisk, EndsTheSourceAtTheFirstFailure) {
    const PulledCase c = GetParam();
    if (!useDisk(std::make_unique<FuseDiskImage>(Format::ntfs, Attach::loopDevice)))
        GTEST_SKIP() << skipReason.toStdString();
    const int count = 40;
    for (int i = 0; i < count; ++i)
        writeFile(s(QStringLiteral("f%1.jpg").arg(i)), namedContent(QString::number(i), 4000),
                  nowNs - 20 * nsPerDay);
    LogCapture log;
    if (c.archivedBefore) {
        ASSERT_EQ(run(rules(10)).copied, count);
    }
    // What the copy under way when the disk went leaves behind.
    writeFile(b(QStringLiteral(".f0.jpg.kestrune-partial")), "half", nowNs);
    bool killed = false;
    CopyFaults::setPauseHook([&](CopyFaults::Pause point, const std::string &) {
        if (point == CopyFaults::Pause::afterWalk)
            killed = disk->killDriver();
    });

    const CopySummary pulled = run(rules(10, 10));
    CopyFaults::clearAll();
    ASSERT_TRUE(killed) << "the disk's driver could not be ended";

    ASSERT_TRUE(pulled.failure);
    EXPECT_TRUE(pulled.failure->startsWith(QStringLiteral("destination is gone: ")))
        << pulled.failure->toStdString();
    EXPECT_LE(pulled.errors, 1);
    EXPECT_EQ(pulled.deleted, 0);
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(exists(s(QStringLiteral("f%1.jpg").arg(i))));

    ASSERT_TRUE(disk->remount()) << disk->unavailableReason().toStdString();
    const CopySummary again = run(rules(10, 10));
    EXPECT_FALSE(again.failure);
    EXPECT_EQ(again.copied, c.archivedBefore ? 0 : count);
    EXPECT_EQ(again.deleted, count);
    const QStringList archived = filesBelow(b(QString()));
    EXPECT_EQ(archived.size(), count) << archived.join(QLatin1Char(' ')).toStdString();
    for (const QString &file : archived)
        EXPECT_FALSE(file.endsWith(QLatin1String(".kestrune-partial"))) << file.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Disks, PulledDisk,
                         ::testing::Values(PulledCase{"WhileCopying", false},
                                           PulledCase{"WhileDeleting", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Two copies under way when the disk fills: the small one, first in order, fails only because the large one
// took the space. The line names the large one, whose write filled the disk.
TEST_F(ArchiveDisk, AFullDiskNamesTheCopyThatFilledIt) {
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: the engine copies one file at a time";
    if (!useDisk(std::make_unique<FuseDiskImage>(Format::exfat, Attach::loopDevice)))
        GTEST_SKIP() << skipReason.toStdString();
    // The root folder's files come first, then the subfolder's; the disk holds 16 MB.
    writeFile(s(QStringLiteral("small.jpg")), namedContent(QStringLiteral("small"), 20000), nowNs - nsPerDay);
    writeFile(s(QStringLiteral("z/large.raw")), namedContent(QStringLiteral("large"), 24 * 1024 * 1024),
              nowNs - nsPerDay);
    // The small copy writes onto the disk the large one has filled.
    CopyFaults::injectFor(CopyFaults::Step::write, ENOSPC, "small.jpg");

    LogCapture log;
    const CopySummary summary = run(rules(10, 10));

    EXPECT_EQ(summary.failure, QStringLiteral("destination disk is full"));
    EXPECT_EQ(summary.errors, 1);
    const QStringList errors = log.messages(LogLevel::error);
    ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("copy failed ")) &&
                errors[0].contains(QStringLiteral("large.raw")))
        << errors[0].toStdString();
    EXPECT_TRUE(exists(s(QStringLiteral("small.jpg"))));
    EXPECT_TRUE(exists(s(QStringLiteral("z/large.raw"))));
    for (const QString &file : filesBelow(b(QString())))
        EXPECT_FALSE(file.endsWith(QLatin1String(".kestrune-partial"))) << file.toStdString();
}

} // namespace
