#include "TestFiles.h"

#include "QuorCore/QuorCanvasParser.h"
#include "QuorCore/QuorPackageParser.h"
#include "QuorCore/QuorTemplateParser.h"
#include "QuorCore/QuorTemplateSerializer.h"
#include "QuorCore/RegularFiles.h"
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
    {"RegularFiles::readAll", [](const QString &p) { return !RegularFiles::readAll(p); }},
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
    EXPECT_EQ(RegularFiles::readAll(link), QByteArray("<layout size=\"{10, 20}\"/>"));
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

} // namespace
