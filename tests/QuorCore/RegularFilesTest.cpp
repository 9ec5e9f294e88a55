#include "OddFiles.h"
#include "TestFiles.h"

#include "Platform/RegularFiles.h"
#include "QuorCore/QuorCanvasParser.h"
#include "QuorCore/QuorPackageParser.h"
#include "QuorCore/QuorTemplateParser.h"
#include "QuorCore/QuorTemplateSerializer.h"
#include "QuorCore/UnifiedPhotoInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every reader of template, order and metadata files, told whether it refused the path.
struct Reader {
    const char *name;
    std::function<bool(const QString &)> refused;
};

const Reader readers[] = {
    {"RegularFiles::readAll", [](const QString &p) { return !RegularFiles::readAll(p, 1024 * 1024); }},
    {"template",
     [](const QString &p) {
         const auto r = QuorTemplateParser().parse(p);
         return !r && r.error().kind == QuorTemplateParser::QuorParseError::Kind::cannotOpen;
     }},
    {"canvas",
     [](const QString &p) {
         const auto r = QuorCanvasParser().parse(QUrl::fromLocalFile(p));
         return !r && r.error().kind == QuorCanvasParser::ParseError::Kind::cannotOpen;
     }},
    {"package",
     [](const QString &p) {
         const auto r = QuorPackageParser().parse(QUrl::fromLocalFile(p));
         return !r && r.error().kind == QuorPackageParser::ParseError::Kind::cannotOpen;
     }},
    {"template writer",
     [](const QString &p) {
         const auto r = QuorTemplateSerializer::readSource(p);
         return !r && r.error().kind == QuorTemplateSerializer::SerializerError::Kind::cannotReadSource &&
                !r.error().underlying.isEmpty();
     }},
    {"photo metadata",
     [](const QString &p) { return UnifiedPhotoInfo::metadataRows(p) == UnifiedPhotoInfo::MetadataRows{}; }},
};

// A pipe, a device or a folder under a document's name is refused at once. Each read runs on its own
// thread; one still waiting after the limit is released by opening the pipe for writing, so a failing
// case ends instead of hanging the test.
TEST(RegularFilesTest, ReadersRefuseWhatIsNoRegularFileWithoutWaiting) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("order.xml");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linkToFifo = dir.filePath("linked.xml");
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    const QString linkToDevice = dir.filePath("device.xml");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), linkToDevice));
    const QString folder = dir.filePath("folder.xml");
    ASSERT_TRUE(QDir().mkpath(folder));

    for (const QString &path : {fifo, linkToFifo, linkToDevice, folder}) {
        for (const Reader &reader : readers) {
            const std::string label =
                std::string(reader.name) + " " + QFileInfo(path).fileName().toStdString();
            auto result = std::async(std::launch::async, reader.refused, path);
            if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
                ADD_FAILURE() << label << " still waits after 5 s";
                const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
            EXPECT_TRUE(result.get()) << label;
        }
    }
}

TEST(RegularFilesTest, RegularFilesAreReadThroughLinksAndFailuresSayWhy) {
    QTemporaryDir dir;
    const QString file = dir.filePath("layout.xml");
    TestFiles::writeFile(file, "<layout size=\"{10, 20}\"/>");
    const QString link = dir.filePath("link.xml");
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(RegularFiles::readAll(link, 1024), QByteArray("<layout size=\"{10, 20}\"/>"));
    const auto parsed = QuorTemplateParser().parse(link);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.value().size, QSizeF(10, 20));

    QString error;
    EXPECT_FALSE(RegularFiles::open(dir.filePath("missing.xml"), &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(RegularFiles::open(dir.path(), &error));
    EXPECT_EQ(error, "Is a directory");
    EXPECT_FALSE(RegularFiles::open(QStringLiteral("/dev/null"), &error));
    EXPECT_EQ(error, "Not a regular file");
    const auto missing = QuorTemplateSerializer::readSource(dir.filePath("missing.xml"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().errorDescription(),
              "Could not read source XML at " + dir.filePath("missing.xml") + ": No such file or directory");
}

// A file of the given size that takes no room: its bytes read as zeros.
void makeSparse(const QString &path, qint64 size) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

// A file far too large to be a document fails as "cannot open" at once, without being read; one just
// at the limit is read and then fails as what it is, bytes that are no document.
TEST(RegularFilesTest, ReadersRefuseAFileLargerThanADocumentWithoutReadingIt) {
    QTemporaryDir dir;
    const QString huge = dir.filePath("huge.xml");
    makeSparse(huge, qint64(64) * 1024 * 1024 * 1024);
    const QString overLimit = dir.filePath("over.xml");
    makeSparse(overLimit, QuorXmlEventReader::maximumDocumentBytes + 1);
    for (const QString &path : {huge, overLimit}) {
        for (const Reader &reader : readers)
            EXPECT_TRUE(reader.refused(path))
                << reader.name << " " << QFileInfo(path).fileName().toStdString();
        const auto source = QuorTemplateSerializer::readSource(path);
        ASSERT_FALSE(source);
        EXPECT_EQ(source.error().underlying, "File too large");
    }

    const QString atLimit = dir.filePath("limit.xml");
    makeSparse(atLimit, QuorXmlEventReader::maximumDocumentBytes);
    const auto parsed = QuorTemplateParser().parse(atLimit);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, QuorTemplateParser::QuorParseError::Kind::parserFailed);
    const auto canvas = QuorCanvasParser().parse(QUrl::fromLocalFile(atLimit));
    ASSERT_FALSE(canvas);
    EXPECT_EQ(canvas.error().kind, QuorCanvasParser::ParseError::Kind::parserFailed);
}

// The limit holds for what is read, not for what the file claims: a file that reports no size (as
// those under /proc do) is still cut off one byte past the limit.
TEST(RegularFilesTest, ACappedReadTakesAtMostTheLimit) {
    QTemporaryDir dir;
    const QString ten = dir.filePath("ten.txt");
    TestFiles::writeFile(ten, "0123456789");
    EXPECT_EQ(RegularFiles::readAll(ten, 10), QByteArray("0123456789"));
    QString error;
    EXPECT_FALSE(RegularFiles::readAll(ten, 9, &error));
    EXPECT_EQ(error, "File too large");
    EXPECT_FALSE(RegularFiles::readAll(dir.filePath("missing.txt"), 0));
    TestFiles::writeFile(dir.filePath("empty.txt"), "");
    EXPECT_EQ(RegularFiles::readAll(dir.filePath("empty.txt"), 0), QByteArray());

    const QString sizeless = QStringLiteral("/proc/self/status");
    ASSERT_EQ(QFileInfo(sizeless).size(), 0);
    error.clear();
    EXPECT_FALSE(RegularFiles::readAll(sizeless, 16, &error));
    EXPECT_EQ(error, "File too large");
    const auto whole = RegularFiles::readAll(sizeless, 1024 * 1024);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->startsWith("Name:"));
}

// A store's own file is taken only as the regular file in its place, never through a link.
TEST(RegularFilesTest, LinksCanBeRefused) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Sites.json");
    TestFiles::writeFile(file, "[]");
    const QString link = dir.filePath("link.json");
    ASSERT_TRUE(QFile::link(file, link));
    using RegularFiles::Links;
    EXPECT_EQ(RegularFiles::readAll(file, 1024, nullptr, Links::refuse), QByteArray("[]"));
    QString error;
    EXPECT_FALSE(RegularFiles::readAll(link, 1024, &error, Links::refuse));
    EXPECT_EQ(error, "Too many levels of symbolic links");
    EXPECT_FALSE(RegularFiles::open(link, nullptr, Links::refuse));
    EXPECT_TRUE(RegularFiles::open(link, nullptr, Links::follow));
}

// The names in a folder, dot files included, as entries: a save leaves nothing of its own beside them.
QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

mode_t permissionsOf(const QString &path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// A save replaces a regular file or makes a new one, private unless asked otherwise, and leaves no
// temporary file behind.
TEST(RegularFilesSaveTest, ReplacesARegularFileOrMakesOne) {
    QTemporaryDir dir;
    const QString file = dir.filePath("history.json");
    QString error;
    ASSERT_TRUE(RegularFiles::save(file, "[1]", &error)) << error.toStdString();
    EXPECT_EQ(TestFiles::readFile(file), "[1]");
    EXPECT_EQ(permissionsOf(file), mode_t(0600));
    ASSERT_TRUE(RegularFiles::save(file, "[1, 2]", &error)) << error.toStdString();
    EXPECT_EQ(TestFiles::readFile(file), "[1, 2]");
    EXPECT_EQ(entries(dir.path()), QStringList{"history.json"});

    const mode_t mask = ::umask(022);
    const QString shared = dir.filePath("receive.json");
    const bool saved = RegularFiles::save(shared, "{}", &error, RegularFiles::Access::usual);
    ::umask(mask);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(permissionsOf(shared), mode_t(0644));
}

// A link a person made at the name (the store kept in another folder) is saved through when it leads
// to a regular file: the file there gets the new content, and the link stays a link.
TEST(RegularFilesSaveTest, SavesThroughALinkToARegularFileInAnotherFolder) {
    QTemporaryDir dir;
    const QString elsewhere = dir.filePath("Dotfiles/settings.plist");
    TestFiles::writeFile(elsewhere, "old");
    const QString link = dir.filePath("Preferences/settings.plist");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Preferences")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../Dotfiles/settings.plist"), link));
    QString error;
    ASSERT_TRUE(RegularFiles::save(link, "new", &error)) << error.toStdString();
    EXPECT_EQ(OddFiles::typeOf(link), mode_t(S_IFLNK));
    EXPECT_EQ(TestFiles::readFile(elsewhere), "new");
    EXPECT_EQ(entries(dir.filePath("Dotfiles")), QStringList{"settings.plist"});
    EXPECT_EQ(entries(dir.filePath("Preferences")), QStringList{"settings.plist"});
}

// Anything else at the name, or at the end of a link there, is refused and left as it was: nothing
// is written into a pipe or a device, and no entry but a regular file is replaced. (A pipe stands in
// for a device: a faulty save would replace either the same way, and the test may run as root.)
TEST(RegularFilesSaveTest, RefusesAnythingButARegularFileAndLeavesItAsItWas) {
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe");
    ASSERT_TRUE(OddFiles::makePipe(pipe));
    const QString linkToPipe = dir.filePath("linkToPipe");
    ASSERT_TRUE(QFile::link(pipe, linkToPipe));
    const QString dangling = dir.filePath("dangling");
    ASSERT_TRUE(QFile::link(dir.filePath("nothing"), dangling));
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString linkToFolder = dir.filePath("linkToFolder");
    ASSERT_TRUE(QFile::link(folder, linkToFolder));

    const struct {
        QString path;
        mode_t type;
        const char *error;
    } cases[] = {
        {pipe, S_IFIFO, "Not a regular file"},
        {linkToPipe, S_IFLNK, "Not a regular file"},
        {dangling, S_IFLNK, "No such file or directory"},
        {folder, S_IFDIR, "Is a directory"},
        {linkToFolder, S_IFLNK, "Is a directory"},
    };
    const QStringList before = entries(dir.path());
    OddFiles::PipeWatchdog watchdog({pipe});
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(RegularFiles::save(c.path, "bytes", &error)) << c.path.toStdString();
        EXPECT_EQ(error, c.error) << c.path.toStdString();
        EXPECT_EQ(OddFiles::typeOf(c.path), c.type) << c.path.toStdString();
    }
    watchdog.stop();
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(OddFiles::typeOf(pipe), mode_t(S_IFIFO));
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_TRUE(entries(folder).isEmpty());
}

} // namespace
