/*
 * Checks image recognition, decoding, scaling and encoding against small pictures made in memory.
 * The gradient, encoding and orientation helpers supply the bytes; file tests write them into a
 * temporary folder through the fixture, while conversion tests mostly use the picture directly.
 * Results are compared mainly by size and by whether there is a result at all, so lossy JPEG
 * pixels do not matter. Where a file cannot be used, the expected answer is an empty optional.
 */
#include "ImageTestFiles.h"
#include "TestFiles.h"

#include "QuorCore/ImageConversion.h"
#include "QuorCore/ImageFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ImageTestFiles;

namespace {

// GoogleTest builds a new fixture object for each test, so each starts with its own empty folder,
// which QTemporaryDir removes at the end. Names can be reused between tests without meeting old
// files.
class ImageFilesTest : public ::testing::Test {
protected:
    QString write(const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        TestFiles::writeFile(path, bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(ImageFilesTest, TypesComeFromContentAndNameWithoutAnExtensionList) {
    struct Case {
        QString name;
        QByteArray bytes;
        bool image;
        bool raw;
    };
    const QImage picture = gradient(8, 6);
    // Content and name both count. The PNG without an extension is recognised by its bytes, and
    // the two camera files by name alone, since their bytes are plain text. The last two have
    // neither, so they are no image.
    const Case cases[] = {
        {"photo.jpg", encoded(picture, "JPEG"), true, false},
        {"shot.png", encoded(picture, "PNG"), true, false},
        {"scan.tiff", encoded(picture, "TIFF"), true, false},
        {"pngWithoutExtension", encoded(picture, "PNG"), true, false},
        {"camera.cr2", QByteArray("not really a raw file"), true, true},
        {"camera.nef", QByteArray("not really a raw file"), true, true},
        {"notes.txt", QByteArray("just some text\n"), false, false},
        {"blob.unknownext", QByteArray("\x01\x02\x03\x04", 4), false, false},
    };
    for (const Case &c : cases) {
        const QString path = write(c.name, c.bytes);
        EXPECT_EQ(ImageFiles::isImage(path), c.image) << c.name.toStdString();
        EXPECT_EQ(ImageFiles::isRawImage(path), c.raw) << c.name.toStdString();
    }
    EXPECT_FALSE(ImageFiles::isImage(dir.filePath("missing.txt")));
    // The byte overload has no file name to go by, so text and empty input give no type instead of
    // a general one.
    EXPECT_EQ(ImageFiles::contentType(encoded(picture, "PNG"))->name(), "image/png");
    EXPECT_FALSE(ImageFiles::contentType(QByteArray("plain words, no picture")));
    EXPECT_FALSE(ImageFiles::contentType(QByteArray()));
    EXPECT_FALSE(ImageFiles::isRawImage(encoded(picture, "JPEG")));
}

TEST_F(ImageFilesTest, OrientationTurnsThumbnailsButNotTheStoredSize) {
    // Orientation 6 asks for a quarter turn on display, so the stored 60 by 40 picture is shown as
    // 40 by 60. pixelSize() and firstImage() report what is stored; the thumbnail calls and
    // orientedImage() apply the turn.
    const QByteArray rotated = jpegWithOrientation(gradient(60, 40), 6);
    const QString path = write("rotated.jpg", rotated);

    ASSERT_TRUE(ImageFiles::pixelSize(path));
    EXPECT_EQ(*ImageFiles::pixelSize(path), QSizeF(60, 40));
    EXPECT_EQ(ImageFiles::firstImage(path)->size(), QSize(60, 40));
    EXPECT_EQ(ImageFiles::thumbnail(path)->size(), QSize(40, 60));
    // The limit applies to the longer side after the turn: 40 by 60 limited to 30 is halved to 20
    // by 30. The path and byte overloads must agree.
    EXPECT_EQ(ImageFiles::thumbnailImage(path, 30)->size(), QSize(20, 30));
    EXPECT_EQ(ImageFiles::thumbnail(rotated, 30)->size(), QSize(20, 30));
    EXPECT_EQ(ImageFiles::orientedImage(rotated)->size(), QSize(40, 60));
    // Never enlarged; orientation 1 and no tag keep the stored size.
    EXPECT_EQ(ImageFiles::thumbnail(path, 1000)->size(), QSize(40, 60));
    EXPECT_EQ(ImageFiles::orientedImage(jpegWithOrientation(gradient(60, 40), 1))->size(), QSize(60, 40));
    EXPECT_EQ(ImageFiles::orientedImage(encoded(gradient(60, 40), "PNG"))->size(), QSize(60, 40));
    // A mirrored tag (2) flips without turning.
    EXPECT_EQ(ImageFiles::orientedImage(jpegWithOrientation(gradient(60, 40), 2))->size(), QSize(60, 40));
}

TEST_F(ImageFilesTest, ScaledDecodeKeepsTheLongerSideWithinTheMaximum) {
    const QString path = write("wide.jpg", encoded(gradient(1200, 800), "JPEG"));
    // The longer side has to meet the limit exactly, not just stay under it. A limit of 1 is the
    // edge case: the height would be 800 / 1200, about 0.67, and must still come out as at least
    // one pixel. The assertion comes first because the optional is dereferenced right after.
    for (int maximum : {1, 7, 64, 150, 256, 799, 1200}) {
        const auto thumb = ImageFiles::thumbnail(path, maximum);
        ASSERT_TRUE(thumb) << maximum;
        EXPECT_EQ(std::max(thumb->width(), thumb->height()), maximum) << maximum;
        EXPECT_GE(thumb->height(), 1);
    }
    // A limit of zero or below gives no image; it does not mean "no limit".
    EXPECT_FALSE(ImageFiles::thumbnail(path, 0));
    EXPECT_FALSE(ImageFiles::thumbnail(path, -5));
}

TEST_F(ImageFilesTest, BrokenAndForeignBytesGiveNothing) {
    // The first third keeps the opening bytes, so the data still looks like a PNG at its start but
    // its picture is incomplete. Half-decoded images must not be returned. Inputs that contain a
    // zero byte are given an explicit length, otherwise they would end there.
    QByteArray truncated = encoded(gradient(64, 64), "PNG");
    truncated.truncate(truncated.size() / 3);
    const QByteArray inputs[] = {QByteArray(), QByteArray("hello"), truncated,
                                 QByteArray("\xff\xd8\xff\xe1\x00\x02", 6), QByteArray(4096, '\0')};
    for (const QByteArray &bytes : inputs) {
        EXPECT_FALSE(ImageFiles::orientedImage(bytes));
        EXPECT_FALSE(ImageFiles::thumbnail(bytes, 32));
    }
    // The extension promises a JPEG but the content is text. The readers must go by whether
    // decoding works, not by the name.
    const QString text = write("fake.jpg", "not a jpeg at all");
    EXPECT_FALSE(ImageFiles::pixelSize(text));
    EXPECT_FALSE(ImageFiles::firstImage(text));
    EXPECT_FALSE(ImageFiles::thumbnail(text));
    EXPECT_FALSE(ImageFiles::pixelSize(dir.filePath("absent.png")));
}

// A name that looks like a photo but is a pipe, a device or a link to one: every read gives nothing at
// once. Each call runs on its own thread; one still waiting after the limit is released by opening the
// pipe for writing, so a failing case ends instead of hanging the test.
TEST_F(ImageFilesTest, NamesThatAreNoRegularFileGiveNothingWithoutWaiting) {
    const QString fifo = dir.filePath("waiting.jpg");
    // The names end in image extensions so that a check of the name alone would let them through.
    // The pipe has no writer, so a plain open for reading would block.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linkToFifo = dir.filePath("linked.png");
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    const QString linkToDevice = dir.filePath("zeros.jpg");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), linkToDevice));
    struct Case {
        const char *operation;
        std::function<bool(const QString &)> gaveSomething;
    };
    // Each operation is reduced to "did it give something", which lets one loop drive calls with
    // different result types.
    const Case cases[] = {
        {"isImage", [](const QString &p) { return ImageFiles::isImage(p); }},
        {"pixelSize", [](const QString &p) { return ImageFiles::pixelSize(p).has_value(); }},
        {"firstImage", [](const QString &p) { return ImageFiles::firstImage(p).has_value(); }},
        {"thumbnail", [](const QString &p) { return ImageFiles::thumbnail(p, 64).has_value(); }},
        {"image", [](const QString &p) { return ImageConversion::image(p).has_value(); }},
    };
    for (const QString &path : {fifo, linkToFifo, linkToDevice}) {
        for (const Case &c : cases) {
            const std::string label =
                std::string(c.operation) + " " + QFileInfo(path).fileName().toStdString();
            // The launch policy forces a real thread; a deferred task would run only inside get()
            // and wait_for() would never report it ready.
            auto result = std::async(std::launch::async, c.gaveSomething, path);
            if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
                ADD_FAILURE() << label << " still waits after 5 s";
                // Non-blocking matters: if no reader has the pipe open, this open fails at once
                // instead of hanging the test itself. If one is waiting, it succeeds and lets that
                // reader go on, and the close then gives it end of file. The pipe's own path is
                // used since the link leads to the same pipe.
                const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
            // get() joins the work in both outcomes, so no thread outlives the temporary folder.
            EXPECT_FALSE(result.get()) << label;
        }
    }
}

TEST(ImageConversionTest, AspectFillCoversTheContainer) {
    struct Case {
        QSizeF content, container;
        QRectF expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The larger of the two ratios sets the scale, and the overflow is split evenly. For 100 by 50
    // in 200 by 200 the ratios are 2 and 4, so the size is 400 by 200 and x is (200 - 400) / 2 =
    // -100. A content side that is zero or not a number has no ratio, and the container's own
    // rectangle is the answer.
    const Case cases[] = {
        {{100, 50}, {200, 200}, {-100, 0, 400, 200}}, {{100, 100}, {300, 150}, {0, -75, 300, 300}},
        {{100, 100}, {50, 50}, {0, 0, 50, 50}},       {{0, 50}, {200, 100}, {0, 0, 200, 100}},
        {{nan, 50}, {200, 100}, {0, 0, 200, 100}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImageConversion::aspectFillRect(c.content, c.container), c.expected);
}

TEST(ImageConversionTest, ResizeScalesTheLongerSideEitherWay) {
    struct Case {
        QSize source;
        double longest;
        QSize expected;
    };
    // The longer side becomes the given length and the other follows the same factor, up or down:
    // 30 by 60 with 90 is scaled by 1.5 to 45 by 90. Unlike thumbnails, small pictures are
    // enlarged.
    const Case cases[] = {
        {{100, 50}, 400, {400, 200}},
        {{400, 300}, 100, {100, 75}},
        {{30, 60}, 90, {45, 90}},
        {{50, 50}, 10, {10, 10}},
        // Unusable lengths leave the image as it is.
        {{50, 20}, 0, {50, 20}},
        {{50, 20}, std::numeric_limits<double>::infinity(), {50, 20}},
        {{50, 20}, std::numeric_limits<double>::quiet_NaN(), {50, 20}},
        {{50, 20}, 1e9, {50, 20}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImageConversion::resized(gradient(c.source.width(), c.source.height()), c.longest).size(),
                  c.expected);
    // A null image stays null and must not be turned into a blank picture of the wanted size.
    EXPECT_TRUE(ImageConversion::resized(QImage(), 100).isNull());
}

TEST(ImageConversionTest, PointSizesAndEncoders) {
    const QImage picture = gradient(80, 40);
    // Without a given size one pixel counts as one point. With 40 by 20 points the 80 by 40 pixels
    // are kept, so there are two pixels to a point, and the two size calls differ.
    EXPECT_EQ(ImageConversion::pointSize(ImageConversion::image(picture)), QSizeF(80, 40));
    EXPECT_EQ(ImageConversion::pointSize(ImageConversion::image(picture, QSizeF(40, 20))), QSizeF(40, 20));
    EXPECT_EQ(ImageConversion::pixelSize(ImageConversion::image(picture, QSizeF(40, 20))), QSizeF(80, 40));
    // Resizing works in points.
    EXPECT_EQ(ImageConversion::resized(ImageConversion::image(picture, QSizeF(40, 20)), 20).size(),
              QSize(20, 10));

    const auto png = ImageConversion::pngData(picture);
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png, "PNG").size(), QSize(80, 40));
    // Factors outside 0 to 1, and even a NaN, must still produce a complete JPEG; a bad quality
    // value is no reason to fail.
    for (double factor : {1.0, 0.5, 0.0, -3.0, 7.0, std::numeric_limits<double>::quiet_NaN()}) {
        const auto jpeg = ImageConversion::jpegData(picture, factor);
        ASSERT_TRUE(jpeg) << factor;
        EXPECT_EQ(QImage::fromData(*jpeg, "JPEG").size(), QSize(80, 40));
    }
    // Shows that the factor really reaches the encoder: if it were ignored, both results would
    // have the same size.
    EXPECT_GT(ImageConversion::jpegData(picture, 1.0)->size(),
              ImageConversion::jpegData(picture, 0.1)->size());
    EXPECT_FALSE(ImageConversion::jpegData(QImage()));
    EXPECT_FALSE(ImageConversion::pngData(QImage()));
}

TEST(ImageConversionTest, DisplayPathsTrimBlanksAndTabsOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("shown.png");
    TestFiles::writeFile(path, encoded(gradient(12, 9), "PNG"));
    // Blanks and tabs around the path are removed, but a line end is kept as part of the name, so
    // that path leads to no file. A path of blanks and tabs alone trims to nothing and gives no
    // image.
    EXPECT_EQ(ImageConversion::loadDisplayImage(path)->size(), QSize(12, 9));
    EXPECT_EQ(ImageConversion::loadDisplayImage(" " + path + "\t")->size(), QSize(12, 9));
    EXPECT_FALSE(ImageConversion::loadDisplayImage(path + "\n"));
    EXPECT_FALSE(ImageConversion::loadDisplayImage(" \t "));
    EXPECT_FALSE(ImageConversion::loadDisplayImage(dir.filePath("nothing.png")));
    TestFiles::writeFile(dir.filePath("bad.png"), "no image");
    EXPECT_FALSE(ImageConversion::loadDisplayImage(dir.filePath("bad.png")));
    EXPECT_EQ(ImageConversion::image(path)->size(), QSize(12, 9));
}

} // namespace
