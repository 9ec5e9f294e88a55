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

// One row of the naming table: what already occupies the folder, the name asked for, and the name
// that must come back.
struct NameCase {
    // Becomes the suffix of the generated test name, so it has to be unique in the table and made
    // of letters, digits or underscores.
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
        // The prefix is four characters long, so mid(4) turns "dir:photos" into the folder
        // "photos"; other entries become one-byte files.
        if (entry.startsWith(QLatin1String("dir:")))
            ASSERT_TRUE(QDir(dir.path()).mkdir(entry.mid(4)));
        else
            TestFiles::writeFile(dir.filePath(entry), "x");
    }
    // Reservations are full paths inside the folder, not bare names, and go through standardized()
    // before they are handed over.
    QSet<QString> reserved;
    for (const QString &name : c.reserved)
        reserved.insert(DownloadLocation::standardized(dir.filePath(name)));
    // Comparing whole paths also proves the folder: "../../etc/passwd" must give "passwd" directly
    // inside the temporary folder, so a name that climbed out would fail here.
    EXPECT_EQ(DownloadLocation::uniqueURL(c.name, dir.path(), reserved), dir.filePath(c.expected));
}

// Numbering starts at 2 and goes in before the last dot, so a taken "archive.tar.gz" gives
// "archive.tar 2.gz". A leading dot starts no extension, and a trailing blank is kept, which makes
// "x.jpg " a different name from "x.jpg".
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
    // Together with the file on disk this takes the plain name and all the numbers 2 to 1000. The
    // range has to match the last number uniqueURL tries: if it went further, "clip 1001.mov"
    // would come back and the pattern below would not match.
    for (int n = 2; n <= 1000; ++n)
        reserved.insert(DownloadLocation::standardized(dir.filePath(QStringLiteral("clip %1.mov").arg(n))));
    const QString result = DownloadLocation::uniqueURL(QStringLiteral("clip.mov"), dir.path(), reserved);
    const QString name = QFileInfo(result).fileName();
    EXPECT_EQ(QFileInfo(result).path(), dir.path());
    // The UUID is random, so only its shape can be checked: upper-case hex groups without braces,
    // placed where the number would have been.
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
    // The link's target is never created. An existence check that follows links reports such a
    // path as missing, so "a.txt" would look free although the directory entry is there.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("a.txt"))));
    EXPECT_EQ(DownloadLocation::uniqueURL(QStringLiteral("a.txt"), dir.path(), {}),
              dir.filePath(QStringLiteral("a 2.txt")));
}

TEST(DownloadLocationTest, MissingFolderIsNotCheckedButReservationsCount) {
    const QString folder = QStringLiteral("/nonexistent-kestrune-folder");
    EXPECT_EQ(DownloadLocation::uniqueURL(QStringLiteral("a"), folder, {}), folder + QStringLiteral("/a"));
    // This reservation is spelled out without standardized(), so the test relies on a plain
    // absolute path matching as it stands, even in a folder that does not exist.
    EXPECT_EQ(DownloadLocation::uniqueURL(QStringLiteral("a"), folder, {folder + QStringLiteral("/a")}),
              folder + QStringLiteral("/a 2"));
}

TEST(DownloadLocationTest, DownloadFolderIsMadeWhenMissing) {
    TempHome home;
    const QString expected = home.filePath(QStringLiteral("Downloads"));
    // Must come before the call below, so that the folder found afterwards can only have been made
    // by downloadsFolder().
    ASSERT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(DownloadLocation::downloadsFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    TestFiles::writeFile(expected + QStringLiteral("/photo.jpg"), "x");
    // url() takes just a name and finds the folder itself, then numbers like uniqueURL: the file
    // written above pushes "photo.jpg" to "photo 2.jpg".
    EXPECT_EQ(DownloadLocation::url(QStringLiteral("photo.jpg")), expected + QStringLiteral("/photo 2.jpg"));
}

// The safe name on its own, without the folder check behind it: nothing that names a folder above or
// the folder itself gets through, also once NUL characters are gone.
TEST(DownloadLocationTest, TheSafeNameIsOneComponentThatNeverClimbs) {
    // Joined in as a QChar because a plain string literal converted to QString would end at the
    // NUL. Dot, NUL, dot turns into ".." once the NUL is dropped, so the check for dot names has
    // to work on the cleaned text; "..." and "..jpg" are ordinary names and stay.
    const QChar nul(u'\0');
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {"..", "download"},
        {".", "download"},
        {"", "download"},
        {"a/..", "download"},
        {"../..", "download"},
        {"/", "download"},
        {QStringLiteral(".") + nul + QStringLiteral("."), "download"},
        {QStringLiteral("..") + nul, "download"},
        {"a/../b.jpg", "b.jpg"},
        {"...", "..."},
        {"..jpg", "..jpg"},
        {"photo.jpg", "photo.jpg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DownloadLocation::safeName(c.name), c.expected) << c.name.toStdString();
}

// A name is shortened until it fits one directory entry with ".part" added, between characters and
// with its extension and number kept; the names that come back can really be made.
TEST(DownloadLocationTest, LongNamesAreShortenedToFitWithTheirPartFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString e = QStringLiteral("\u00e9");        // two bytes in UTF-8
    const QString face = QStringLiteral("\U0001F600"); // four bytes, two UTF-16 units
    const auto times = [](const QString &piece, int n) { return piece.repeated(n); };
    // The room is 255 bytes less 5 for ".part", so 250. With ".jpg" 246 remain for the base: 123
    // two-byte characters, or 122 after a leading "x", leaving one byte unused. Four-byte
    // characters fit 61 times, using 244. An extension that cannot fit is cut like the rest of the
    // name: 2 + 248.
    const struct {
        const char *label;
        QString name;
        QString expected;
    } cases[] = {
        {"fits", QString(246, 'a') + ".jpg", QString(246, 'a') + ".jpg"},
        {"one byte over", QString(247, 'a') + ".jpg", QString(246, 'a') + ".jpg"},
        {"far over", QString(600, 'b') + ".jpeg", QString(245, 'b') + ".jpeg"},
        {"two-byte characters", times(e, 200) + ".jpg", times(e, 123) + ".jpg"},
        {"two-byte characters, odd room", "x" + times(e, 200) + ".jpg", "x" + times(e, 122) + ".jpg"},
        {"four-byte characters", times(face, 100) + ".png", times(face, 61) + ".png"},
        {"no extension", QString(300, 'c'), QString(250, 'c')},
        {"an extension too long to keep", "a." + QString(300, 'x'), "a." + QString(248, 'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The result itself is never created, only its ".part" file, so two rows can expect the
        // same unnumbered name.
        const QString result = DownloadLocation::uniqueURL(c.name, dir.path(), {});
        EXPECT_EQ(QFileInfo(result).fileName(), c.expected);
        EXPECT_EQ(QFileInfo(result).path(), dir.path());
        // Creating the file lets the file system itself confirm the length, since the longest
        // results reach 255 bytes with the suffix.
        QFile part(result + ".part");
        EXPECT_TRUE(part.open(QIODevice::WriteOnly)) << part.errorString().toStdString();
        part.close();
        part.remove();
    }

    // Unpaired UTF-16 surrogates are measured as the file system gets them (three bytes each through
    // QFile::encodeName, one through toUtf8()): 244 + 2 × 3 + 4 bytes, 259 with ".part", so the base
    // gives way.
    const QString lone = QString(QChar(0xD800)) + QChar(0xDBFF);
    // Both units are high surrogates, so they cannot form a pair. These two checks establish that
    // the two encodings differ in length; without that, the cases below could not tell which one
    // is used for measuring.
    ASSERT_EQ(QFile::encodeName(lone).size(), 6);
    ASSERT_LT(lone.toUtf8().size(), 6);
    // The surrogates sit at the end of the base, at its start and inside the extension, whose 242
    // bytes alone nearly fill the room.
    for (const QString &odd : {QString(244, 'a') + lone + ".jpg", lone + QString(300, 'a') + ".jpg",
                               QString(200, 'a') + ".j" + lone.repeated(40)}) {
        const QString result = DownloadLocation::uniqueURL(odd, dir.path(), {});
        EXPECT_EQ(QFileInfo(result).path(), dir.path());
        EXPECT_LE(QFile::encodeName(QFileInfo(result).fileName()).size(), 250);
        QFile part(result + ".part");
        EXPECT_TRUE(part.open(QIODevice::WriteOnly)) << part.errorString().toStdString();
        part.close();
        part.remove();
    }
    // Keeping even one surrogate would give 244 + 3 + 4 = 251 bytes, so both go and 248 remain.
    EXPECT_EQ(
        QFileInfo(DownloadLocation::uniqueURL(QString(244, 'a') + lone + ".jpg", dir.path(), {})).fileName(),
        QString(244, 'a') + ".jpg");

    // Taken: the number goes in before the extension, and the base gives way to it.
    const QString name = QString(300, 'd') + ".jpg";
    // This is the shortened form of the 300-character name, so the clash appears only after
    // shortening.
    TestFiles::writeFile(dir.filePath(QString(246, 'd') + ".jpg"), "x");
    const QString second = DownloadLocation::uniqueURL(name, dir.path(), {});
    // " 2.jpg" takes 6 bytes, which leaves 244 for the base.
    EXPECT_EQ(QFileInfo(second).fileName(), QString(244, 'd') + " 2.jpg");
    QSet<QString> reserved;
    // Each base shrinks with the digits of its number, 5 being the blank and ".jpg": 244 for 2,
    // 243 for 10, 241 for 1000. A length that differed from uniqueURL's own would leave that
    // number free.
    for (int n = 2; n <= 1000; ++n)
        reserved.insert(DownloadLocation::standardized(dir.filePath(
            QString(250 - 5 - QString::number(n).size(), 'd') + " " + QString::number(n) + ".jpg")));
    const QString last = QFileInfo(DownloadLocation::uniqueURL(name, dir.path(), reserved)).fileName();
    EXPECT_EQ(last.toUtf8().size(), 250);
    // A blank, 36 UUID characters and ".jpg" take 41 bytes, so 250 - 41 = 209 remain for the base.
    EXPECT_TRUE(last.startsWith(QString(209, 'd') + " ")) << last.toStdString();
    EXPECT_TRUE(last.endsWith(".jpg"));
}

} // namespace
