// Where a download lands: free names beside taken ones, names from a server reduced to one safe
// component, the download folder made when missing.
#include "TempHome.h"
#include "TestFiles.h"
#include "TrevantaKit/DownloadLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TrevantaKit;

namespace {

struct NameCase {
    const char *label;
    QStringList onDisk;   // files made in the folder first ("dir:" makes a folder)
    QStringList reserved; // names reserved in the folder
    QString name;
    QString expected;
};

class UniqueNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(UniqueNameTest, PicksTheFirstFreeName) {
    const NameCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString &entry : c.onDisk) {
        if (entry.startsWith(QLatin1String("dir:")))
            ASSERT_TRUE(QDir(dir.path()).mkdir(entry.mid(4)));
        else
            TestFiles::writeFile(dir.filePath(entry), "x");
    }
    QSet<QString> reserved;
    for (const QString &name : c.reserved)
        reserved.insert(DownloadLocation::standardized(dir.filePath(name)));
    EXPECT_EQ(DownloadLocation::uniqueURL(c.name, dir.path(), reserved), dir.filePath(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Names, UniqueNameTest,
    ::testing::Values(
        NameCase{"free", {}, {}, "report.pdf", "report.pdf"},
        NameCase{"taken", {"report.pdf"}, {}, "report.pdf", "report 2.pdf"},
        NameCase{"twoTaken", {"report.pdf", "report 2.pdf"}, {}, "report.pdf", "report 3.pdf"},
        NameCase{"noExtension", {"notes"}, {}, "notes", "notes 2"},
        NameCase{"lastDotOnly", {"archive.tar.gz"}, {}, "archive.tar.gz", "archive.tar 2.gz"},
        NameCase{"folderCounts", {"dir:photos"}, {}, "photos", "photos 2"},
        NameCase{"reservedOnly", {}, {"a.jpg"}, "a.jpg", "a 2.jpg"},
        NameCase{"reservedNumberSkipped", {"a.jpg"}, {"a 2.jpg"}, "a.jpg", "a 3.jpg"},
        NameCase{"dotFileHasNoExtension", {".profile"}, {}, ".profile", ".profile 2"},
        NameCase{"trailingBlankIsItsOwnName", {"x.jpg"}, {}, "x.jpg ", "x.jpg "},
        // Names from a server: only the last component, never a way out of the folder.
        NameCase{"pathBecomesLastPart", {}, {}, "../../etc/passwd", "passwd"},
        NameCase{"dotDot", {}, {}, "..", "download"}, NameCase{"dot", {}, {}, ".", "download"},
        NameCase{"empty", {}, {}, "", "download"}, NameCase{"trailingSlash", {}, {}, "evil/", "download"},
        NameCase{"nulDropped", {}, {}, QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), "ab"}),
    [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.label); });

TEST(DownloadLocationTest, AllNumbersTakenGivesAUuidNameWithTheExtension) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TestFiles::writeFile(dir.filePath(QStringLiteral("clip.mov")), "x");
    QSet<QString> reserved;
    for (int n = 2; n <= 1000; ++n)
        reserved.insert(DownloadLocation::standardized(dir.filePath(QStringLiteral("clip %1.mov").arg(n))));
    const QString result = DownloadLocation::uniqueURL(QStringLiteral("clip.mov"), dir.path(), reserved);
    const QString name = QFileInfo(result).fileName();
    EXPECT_EQ(QFileInfo(result).path(), dir.path());
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^clip [0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mov$"))
            .match(name)
            .hasMatch())
        << name.toStdString();
}

TEST(DownloadLocationTest, ADanglingLinkCountsAsTaken) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("a.txt"))));
    EXPECT_EQ(DownloadLocation::uniqueURL(QStringLiteral("a.txt"), dir.path(), {}),
              dir.filePath(QStringLiteral("a 2.txt")));
}

TEST(DownloadLocationTest, MissingFolderIsNotCheckedButReservationsCount) {
    const QString folder = QStringLiteral("/nonexistent-kestrune-folder");
    EXPECT_EQ(DownloadLocation::uniqueURL(QStringLiteral("a"), folder, {}), folder + QStringLiteral("/a"));
    EXPECT_EQ(DownloadLocation::uniqueURL(QStringLiteral("a"), folder, {folder + QStringLiteral("/a")}),
              folder + QStringLiteral("/a 2"));
}

TEST(DownloadLocationTest, DownloadFolderIsMadeWhenMissing) {
    TempHome home;
    const QString expected = home.filePath(QStringLiteral("Downloads"));
    ASSERT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(DownloadLocation::downloadsFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    TestFiles::writeFile(expected + QStringLiteral("/photo.jpg"), "x");
    EXPECT_EQ(DownloadLocation::url(QStringLiteral("photo.jpg")), expected + QStringLiteral("/photo 2.jpg"));
}

} // namespace
