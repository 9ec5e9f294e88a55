/*
 * Classifies image files and bytes by media type and decodes them with QImageReader. Paths are
 * opened through RegularFiles first, and the reader then works on that open file; bytes are
 * wrapped in a buffer instead. Both routes to an upright image meet in one shared decoding step,
 * which scales during decoding where it can and afterwards where it must. Type checks and decoding
 * are independent: a thumbnail is attempted without asking for the media type.
 */
#include "QuorCore/ImageFiles.h"

#include "Platform/RegularFiles.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString rawFamily = QStringLiteral("image/x-dcraw");

bool isImageName(const QString &name) {
    return name.startsWith(QLatin1String("image/"));
}

// The MIME database answers application/octet-stream when nothing matches; that default is turned
// into an absent type here.
std::optional<QMimeType> known(const QMimeType &type) {
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type;
}

// A reader on an opened file that, like one given the path, tries the format its name suggests first.
std::unique_ptr<QImageReader> readerFor(QFile &file, const QString &filePath) {
    // The reader only borrows the file, so the file must outlive it. The suffix, in lower case, is
    // passed as the format hint.
    return std::make_unique<QImageReader>(&file, QFileInfo(filePath).suffix().toLower().toLatin1());
}

// The size to decode at so that the longer side is at most `maximum`, keeping the proportions.
QSize scaledToFit(QSize stored, int maximum) {
    const int longer = std::max(stored.width(), stored.height());
    if (longer <= maximum)
        return stored;
    // With a maximum of 1000, 4000 by 3000 has a scale of 0.25 and becomes 1000 by 750. The lower
    // clamp matters for thin images: 5000 by 1 at a maximum of 100 would otherwise round to a
    // height of 0.
    const double s = double(maximum) / double(longer);
    return QSize(std::clamp(int(std::lround(stored.width() * s)), 1, maximum),
                 std::clamp(int(std::lround(stored.height() * s)), 1, maximum));
}

// Shared by the thumbnail operations: a readable image, decoded upright and, with a maximum,
// scaled while decoding (JPEG then decodes at 1/2, 1/4 or 1/8 of its size directly).
std::optional<QImage> makeThumbnail(QImageReader &reader, std::optional<int> maxPixelSize) {
    if (maxPixelSize && *maxPixelSize < 1)
        return std::nullopt;
    if (!reader.canRead())
        return std::nullopt;
    // Must be set before the read, as the orientation is applied while reading.
    reader.setAutoTransform(true);
    if (maxPixelSize) {
        // This size is the one before the orientation is applied. A quarter turn only swaps the
        // sides, so the limit on the longer side holds either way.
        const QSize stored = reader.size();
        if (stored.isValid() && !stored.isEmpty())
            reader.setScaledSize(scaledToFit(stored, *maxPixelSize));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // A reader that cannot scale while decoding (or reports no size) still keeps the promise.
    if (maxPixelSize && std::max(image.width(), image.height()) > *maxPixelSize)
        image = image.scaled(scaledToFit(image.size(), *maxPixelSize), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    return image;
}

} // namespace

bool ImageFiles::isImageType(const QMimeType &type) {
    if (!type.isValid())
        return false;
    if (isImageName(type.name()) || isRawType(type))
        return true;
    // A type whose own name lies outside the image family still counts when one of its ancestors
    // is inside it.
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.cbegin(), ancestors.cend(), isImageName);
}

bool ImageFiles::isRawType(const QMimeType &type) {
    // The family itself is tested by name, its descendants by inheritance.
    return type.isValid() && (type.name() == rawFamily || type.inherits(rawFamily));
}

std::optional<QMimeType> ImageFiles::contentType(const QString &filePath) {
    return known(QMimeDatabase().mimeTypeForFile(filePath));
}

bool ImageFiles::isImage(const QString &filePath) {
    const auto type = contentType(filePath);
    return type && isImageType(*type);
}

bool ImageFiles::isRawImage(const QString &filePath) {
    const auto type = contentType(filePath);
    return type && isRawType(*type);
}

std::optional<QSizeF> ImageFiles::pixelSize(const QString &filePath) {
    const std::unique_ptr<QFile> file = RegularFiles::open(filePath);
    if (!file)
        return std::nullopt;
    // Asks the reader for the size without decoding the pixels; a format that cannot report one
    // gives an absent result.
    const QSize size = readerFor(*file, filePath)->size();
    if (!size.isValid())
        return std::nullopt;
    return QSizeF(size);
}

std::optional<QImage> ImageFiles::firstImage(const QString &filePath) {
    const std::unique_ptr<QFile> file = RegularFiles::open(filePath);
    if (!file)
        return std::nullopt;
    const std::unique_ptr<QImageReader> reader = readerFor(*file, filePath);
    if (!reader->canRead())
        return std::nullopt;
    // Orientation stays off so that the picture keeps its stored width and height.
    reader->setAutoTransform(false);
    QImage image = reader->read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> ImageFiles::thumbnail(const QString &filePath, std::optional<int> maxPixelSize) {
    const std::unique_ptr<QFile> file = RegularFiles::open(filePath);
    if (!file)
        return std::nullopt;
    return makeThumbnail(*readerFor(*file, filePath), maxPixelSize);
}

std::optional<QImage> ImageFiles::thumbnailImage(const QString &filePath, std::optional<int> maxPixelSize) {
    return thumbnail(filePath, maxPixelSize);
}

std::optional<QMimeType> ImageFiles::contentType(const QByteArray &data) {
    if (data.isEmpty())
        return std::nullopt;
    // No name is available here, so the content alone decides, and a recognised type that is no
    // image is dropped as well.
    const auto type = known(QMimeDatabase().mimeTypeForData(data));
    if (!type || !isImageType(*type))
        return std::nullopt;
    return type;
}

bool ImageFiles::isRawImage(const QByteArray &data) {
    const auto type = contentType(data);
    return type && isRawType(*type);
}

std::optional<QImage> ImageFiles::thumbnail(const QByteArray &data, std::optional<int> maxPixelSize) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // Without a format hint the reader has to recognise the format from the bytes. The buffer is
    // declared before the reader and so outlives it.
    QImageReader reader(&buffer);
    return makeThumbnail(reader, maxPixelSize);
}

std::optional<QImage> ImageFiles::orientedImage(const QByteArray &data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Without a maximum the shared step skips all scaling and returns the full size.
    return makeThumbnail(reader, std::nullopt);
}
