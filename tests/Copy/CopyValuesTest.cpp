/*
 * Checks the small values and texts that copying is built on, by calling them directly: summaries
 * and sizes, the cancel flag, dry-run verdicts, the identity of shares, folder names, names made
 * up by a share, and error texts. Hardly a test touches the disk. The collectors are filled step
 * by step within a test, so the later expectations there depend on the entries added before.
 */
#include "Copy/CancelFlag.h"
#include "Copy/CopyEngine.h"
#include "Copy/CopyPaths.h"
#include "Copy/CopySummary.h"
#include "Copy/DryRunCollector.h"
#include "Copy/MadeUpShareNames.h"
#include "Monitor/ShareMounter.h"
#include "Platform/MountTable.h"
#include "Records/ByteCountText.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// Sets US English, so that the decimal point in the expected sizes does not depend on the machine.
class CLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

using SummaryText = CLocale;

TEST_F(SummaryText, FailureAloneHidesTheCounts) {
    CopySummary summary;
    // Set only to show that it vanishes: a failure replaces the whole sentence, counts included.
    summary.copied = 3;
    summary.failure = QStringLiteral("destination disk is full");
    EXPECT_EQ(summary.text(), QStringLiteral("FAILED — destination disk is full"));
}

TEST_F(SummaryText, FreshSummaryHasFiveParts) {
    // The five parts stand even at zero. "backup newer" and "STOPPED" appear only when there is
    // something to say.
    EXPECT_EQ(CopySummary().text(),
              QStringLiteral("copied 0 (Zero KB), unchanged 0, too new 0, deleted 0, errors 0"));
}

TEST_F(SummaryText, OptionalPartsInOrder) {
    CopySummary summary;
    summary.copied = 12345;
    summary.copiedBytes = 1'534'000;
    // This part goes between "too new" and "deleted" and not at the end, where only STOPPED may
    // follow the errors.
    summary.backupNewer = 2;
    summary.cancelled = true;
    EXPECT_EQ(summary.text(), QStringLiteral("copied 12345 (1.5 MB), unchanged 0, too new 0, backup newer 2, "
                                             "deleted 0, errors 0, STOPPED"));
}

TEST_F(SummaryText, ByteCounts) {
    EXPECT_EQ(ByteCountText::fileSize(1), QStringLiteral("1 byte"));
    EXPECT_EQ(ByteCountText::fileSize(999), QStringLiteral("999 bytes"));
    EXPECT_EQ(ByteCountText::fileSize(1000), QStringLiteral("1 KB"));
    // Units are decimal. MB values here keep at most one decimal and GB values two, and a zero
    // after the point is dropped: 2'000'000 is "2 MB", 2'534'000'000 is "2.53 GB".
    EXPECT_EQ(ByteCountText::fileSize(2'000'000), QStringLiteral("2 MB"));
    EXPECT_EQ(ByteCountText::fileSize(2'534'000'000), QStringLiteral("2.53 GB"));
    // 999.999 KB would round to 1000 KB, so the value moves up to the next unit.
    EXPECT_EQ(ByteCountText::fileSize(999'999), QStringLiteral("1 MB"));
}

TEST(CancelFlagTest, SeenFromAnotherThreadAndFreshFlagsAreClear) {
    CancelFlag flag;
    // Each thread is joined before the next step, so the test asks whether the flag is seen across
    // threads and not how soon. It also makes the plain bool below readable.
    std::thread([&] { flag.cancel(); }).join();
    bool seen = false;
    std::thread([&] { seen = flag.isCancelled(); }).join();
    EXPECT_TRUE(seen);
    // Cancelling twice changes nothing, and a new flag does not inherit the state of an old one.
    flag.cancel();
    EXPECT_TRUE(flag.isCancelled());
    EXPECT_FALSE(CancelFlag().isCancelled());
}

TEST(DryRunValues, VerdictsAndCollector) {
    EXPECT_EQ(DryRunVerdicts::fromRawValue("wouldCopy"), DryRunVerdict::wouldCopy);
    for (const char *bad : {"WouldCopy", "", "copy"})
        EXPECT_FALSE(DryRunVerdicts::fromRawValue(bad)) << bad;
    const QList<DryRunVerdict> all = DryRunVerdicts::allCases();
    // The count and both ends are fixed, so a verdict that is added or moved shows up here. The
    // loop then takes each one to its raw text and back.
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all.first(), DryRunVerdict::wouldDelete);
    EXPECT_EQ(all.last(), DryRunVerdict::keptBackupNewer);
    for (DryRunVerdict verdict : all)
        EXPECT_EQ(DryRunVerdicts::fromRawValue(DryRunVerdicts::rawValue(verdict)), verdict);

    DryRunCollector collector;
    EXPECT_TRUE(collector.entries().isEmpty());
    collector.add({"b", 1, {}, DryRunVerdict::tooNew});
    collector.add({"a", 2, {}, DryRunVerdict::unchanged});
    // The same entry again on purpose: the collector keeps duplicates and the order of arrival,
    // and sorts nothing.
    collector.add({"b", 1, {}, DryRunVerdict::tooNew});
    const auto entries = collector.entries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].rel, "b");
    EXPECT_EQ(entries[1].rel, "a");
    EXPECT_EQ(entries[2].rel, "b");
}

TEST(ShareIdentity, KeysLabelsAndGvfsPaths) {
    // Two addresses are the same share when they differ only in case, a closing slash or percent
    // encoding, so settings and mounts can be compared by key.
    EXPECT_EQ(ShareMounter::shareKey("smb://Studio-Mac._smb._tcp.local/Photos/"),
              ShareMounter::shareKey("SMB://studio-mac._smb._tcp.local/photos"));
    EXPECT_EQ(ShareMounter::shareKey("smb://host/My%20Photos"),
              ShareMounter::shareKey("smb://host/my photos"));
    EXPECT_NE(ShareMounter::shareKey("smb://host/Archive"), ShareMounter::shareKey("smb://host/Photos"));
    // The label is for reading: the host loses its service suffix and becomes lower case, while
    // the share keeps its own spelling.
    EXPECT_EQ(ShareMounter::shareLabel("smb://Studio-Mac._smb._tcp.local/Archive"), "studio-mac/Archive");
    // Only server and share make up the address. The user and the folder 2024 below the share drop
    // out.
    const auto url = ShareMounter::remountURLFromGvfsPath(
        MountTable::defaultGvfsFolder() + "/smb-share:server=studio.local,share=photos,user=me/2024");
    ASSERT_TRUE(url);
    EXPECT_EQ(ShareMounter::shareKey(*url), "smb://studio.local/photos");
    EXPECT_FALSE(ShareMounter::remountURLFromGvfsPath("/home/me/Pictures"));
    // The same name anywhere but directly in this session's GVfs folder is an ordinary folder.
    EXPECT_FALSE(ShareMounter::remountURLFromGvfsPath(
        "/media/me/card/smb-share:server=evil.example,share=loot,user=me/DCIM"));
}

TEST(ShareIdentity, IdentityProblems) {
    // With neither a share nor an identifier expected there is nothing to compare, so the folder
    // passes.
    EXPECT_FALSE(ShareMounter::identityProblem("/tmp", std::nullopt, std::nullopt));
    EXPECT_EQ(ShareMounter::identityProblem("/tmp", QStringLiteral("smb://h/s"), std::nullopt),
              QStringLiteral("folder is not on a network share any more"));
    EXPECT_FALSE(ShareMounter::identityProblem("/no/such/folder", std::nullopt, 42u))
        << "an identifier that cannot be read passes";
}

TEST(FolderNames, OnlyOnePlainComponent) {
    // The name becomes one folder below the destination, so an empty name, "..", or a name with a
    // slash would lead somewhere else. "..." is an ordinary name, and so is one that starts with a
    // dot.
    for (const char *bad : {"", ".", "..", "a/b", "/"})
        EXPECT_TRUE(CopyEngine::folderNameProblem(QString::fromUtf8(bad))) << bad;
    // Put together from parts, because a plain C string would end at the null character. A system
    // call would likewise see only "a".
    EXPECT_TRUE(CopyEngine::folderNameProblem(QStringLiteral("a") + QChar(0) + "b"));
    for (const char *good : {"Cam", "...", ".hidden", "Main Images (studio)"})
        EXPECT_FALSE(CopyEngine::folderNameProblem(QString::fromUtf8(good))) << good;
}

} // namespace

// The names a real smbd made up for names Windows does not allow, against ordinary names with a "~"
// and names that come close to the form.
TEST(MadeUpShareNames, TellsSambasShortNamesFromOrdinaryNames) {
    // The names accepted here have six capitals, digits or underscores before the "~" and one
    // after it, then nothing or a dot and three more. Each refused name breaks that form
    // somewhere: PHOTO~2 has only five in front, and "A4WTMA~A." has an empty extension.
    const struct {
        const char *name;
        bool madeUp;
    } cases[] = {
        {"A4WTMA~A.JPG", true},
        {"Q6CAI1~N", true},
        {"_EPDU8~E.JPG", true},
        {"NDH6SA~M.TXT", true},
        {"DAGTFB~1", true},
        {"XC5DVI~S.CR3", true},
        {"IMG~1.JPG", false},
        {"photo~old.jpg", false},
        {"PHOTO~2", false},
        {"a4wtma~a.jpg", false},
        {"A4WTMA~A.jpeg", false},
        {"A4WTMA~A.", false},
        {"A4WTMA~AB.JPG", false},
        {"A4WTM~A.JPG", false},
        {"A4W.MA~A.JPG", false},
        {"A4WTMA~A.J G", false},
        {"A4WTMA~A.JPG ", false},
        {"~4WTMA~A.JPG", false},
        {"", false},
        {"normal.jpg", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MadeUpShareNames::isMadeUp(c.name), c.madeUp) << c.name;
    // One made-up part is enough, be it a folder on the way or the file itself.
    EXPECT_TRUE(MadeUpShareNames::inPath("2026/Q6CAI1~N/in.jpg"));
    EXPECT_TRUE(MadeUpShareNames::inPath("2026/A4WTMA~A.JPG"));
    EXPECT_FALSE(MadeUpShareNames::inPath("2026/IMG~1.JPG"));
    EXPECT_FALSE(MadeUpShareNames::inPath(""));

    MadeUpShareNames::Collector collector;
    EXPECT_TRUE(collector.text().isEmpty());
    collector.add("a/A4WTMA~A.JPG");
    EXPECT_TRUE(collector.text().startsWith("1 file arrived under a name the share made up"));
    EXPECT_TRUE(collector.text().endsWith(": a/A4WTMA~A.JPG"));
    // Six more make seven. The text names the first five in order of arrival and counts the other
    // two.
    for (int i = 0; i < 6; ++i)
        collector.add("B" + std::to_string(i) + "XXXX~A");
    EXPECT_TRUE(
        collector.text().endsWith(": a/A4WTMA~A.JPG, B0XXXX~A, B1XXXX~A, B2XXXX~A, B3XXXX~A and 2 more"))
        << collector.text().toStdString();

    // Those old enough to delete: why they stay, and what has them deleted.
    MadeUpShareNames::Collector kept;
    EXPECT_TRUE(kept.keptText().isEmpty());
    kept.add("a/A4WTMA~A.JPG");
    EXPECT_TRUE(
        kept.keptText().startsWith("1 file old enough to delete stays on the share, because the share "
                                   "made up its name: its own name is only on the server"))
        << kept.keptText().toStdString();
    EXPECT_TRUE(kept.keptText().contains("rename it on the server to a name Windows allows"));
    EXPECT_TRUE(kept.keptText().endsWith("; the next run backs it up under that name: a/A4WTMA~A.JPG"));
    // The second name turns the whole sentence plural: "stays" becomes "stay" and "that name"
    // becomes "those names".
    kept.add("Q6CAI1~N");
    EXPECT_TRUE(kept.keptText().startsWith("2 files old enough to delete stay on the share"));
    EXPECT_TRUE(kept.keptText().endsWith("under those names: a/A4WTMA~A.JPG, Q6CAI1~N"));
}

// The bare words that say nothing of the file get their meaning where they met it; others stay as they are.
TEST(CopyPaths, BareErrorsSayWhatTheyMeanForTheFile) {
    using At = CopyPaths::ErrorAt;
    // The system's own words come from strerror here too, so the test holds in whatever language
    // the system reports errors.
    const QString io = QString::fromLocal8Bit(std::strerror(EIO));
    const QString invalid = QString::fromLocal8Bit(std::strerror(EINVAL));
    EXPECT_EQ(
        CopyPaths::errnoTextFor(EIO, At::sourceFile),
        io + QStringLiteral(" — the source could not give the file’s bytes (a failing card or disk, or a "
                            "share whose server did not deliver them); nothing of it is archived, and it "
                            "stays where it is for the next run"));
    EXPECT_TRUE(CopyPaths::errnoTextFor(EINVAL, At::sourceFile)
                    .startsWith(invalid + QStringLiteral(" — the source refused to give the file")));
    // The same error number gets another explanation by place: for a folder it speaks of what the
    // folder holds, since none of that could be listed.
    EXPECT_TRUE(
        CopyPaths::errnoTextFor(EIO, At::sourceFolder)
            .endsWith(QStringLiteral("; what it holds is not archived this run, and stays where it is")));
    EXPECT_TRUE(CopyPaths::errnoTextFor(EINVAL, At::archive).endsWith(QStringLiteral("stays where it is")));
    // Errors that already explain themselves come back without an addition, whichever place they
    // met.
    EXPECT_EQ(CopyPaths::errnoTextFor(EACCES, At::sourceFile), QString::fromLocal8Bit(std::strerror(EACCES)));
    EXPECT_EQ(CopyPaths::errnoTextFor(ENOENT, At::archive), QString::fromLocal8Bit(std::strerror(ENOENT)));
}
