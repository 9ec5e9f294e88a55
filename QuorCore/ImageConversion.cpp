/*
 * Converts images between pixels, points and encoded bytes. A size in points exists only as the
 * device pixel ratio set on the image, which the point size and the resizing then read back. Files
 * go through the upright read of ImageFiles and end as a pixmap, while both encoders share one
 * in-memory writer. Nothing is kept between calls.
 */
#include "QuorCore/ImageConversion.h"

#include "QuorCore/ImageFiles.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

bool positiveFinite(double v) {
    return std::isfinite(v) && v > 0;
}

// Writes into a byte array through a buffer; a quality of -1 leaves the choice to the format's own
// default.
std::optional<QByteArray> encode(const QImage &image, const char *format, int quality) {
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace

QImage ImageConversion::image(const QImage &source, std::optional<QSizeF> size) {
    QImage out = source;
    // The source's own ratio is dropped first, so without a usable size one pixel is one point.
    out.setDevicePixelRatio(1.0);
    // One ratio serves both axes, so the width alone decides it: 200 pixels at 100 points give
    // 2.0.
    if (size && positiveFinite(size->width()) && !source.isNull())
        out.setDevicePixelRatio(source.width() / size->width());
    return out;
}

QSizeF ImageConversion::pixelSize(const QImage &image) {
    return QSizeF(image.size());
}

QSizeF ImageConversion::pointSize(const QImage &image) {
    return image.deviceIndependentSize();
}

std::optional<QImage> ImageConversion::image(const QString &filePath) {
    // The full-size upright read, which also refuses pipes and devices under an image's name.
    return ImageFiles::thumbnail(filePath);
}

std::optional<QPixmap> ImageConversion::loadDisplayImage(const QString &pathText) {
    qsizetype begin = 0;
    qsizetype end = pathText.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // Trimmed by hand because QString::trimmed would also remove line breaks.
    while (begin < end && blank(pathText.at(begin)))
        ++begin;
    while (end > begin && blank(pathText.at(end - 1)))
        --end;
    const QString path = pathText.mid(begin, end - begin);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    const auto loaded = image(path);
    if (!loaded)
        return std::nullopt;
    return displayImage(*loaded);
}

QPixmap ImageConversion::displayImage(const QImage &image) {
    return QPixmap::fromImage(image);
}

std::optional<QByteArray> ImageConversion::jpegData(const QImage &image, double compressionFactor) {
    const double factor = std::isfinite(compressionFactor) ? std::clamp(compressionFactor, 0.0, 1.0) : 1.0;
    // The writer expects 0 to 100, so a factor of 0.85 becomes 85.
    return encode(image, "jpeg", int(std::lround(factor * 100.0)));
}

std::optional<QByteArray> ImageConversion::pngData(const QImage &image) {
    return encode(image, "png", -1);
}

QImage ImageConversion::resized(const QImage &image, double longestSide) {
    const QSizeF points = pointSize(image);
    const double longer = std::max(points.width(), points.height());
    if (image.isNull() || !positiveFinite(longer) || !positiveFinite(longestSide))
        return image;
    // For example, 400 by 200 points with a longest side of 100 gives a scale of 0.25 and a result
    // of 100 by 50.
    const double s = longestSide / longer;
    const double w = points.width() * s;
    const double h = points.height() * s;
    constexpr double limit = 32767.0;
    if (!(w <= limit && h <= limit))
        return image;
    // Rounding could bring a thin side to 0, which would make a null image, so each side keeps at
    // least one pixel.
    const QSize target(std::max(1, int(std::lround(w))), std::max(1, int(std::lround(h))));
    QImage out(target, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return image;
    out.fill(Qt::transparent);
    QPainter painter(&out);
    // Source mode replaces the cleared pixels, alpha included, instead of blending with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, target.width(), target.height()), image,
                      QRectF(0, 0, image.width(), image.height()));
    painter.end();
    return out;
}

QRectF ImageConversion::aspectFillRect(QSizeF content, QSizeF container) {
    const double w = content.width(), h = content.height();
    const double W = container.width(), H = container.height();
    if (!positiveFinite(w) || !positiveFinite(h) || !positiveFinite(W) || !positiveFinite(H))
        return QRectF(0, 0, W, H);
    const double sx = W / w, sy = H / h;
    // The larger scale covers both axes. Content of 200 by 100 in a 100 by 100 container has
    // scales 0.5 and 1, takes 1, and yields x -50, y 0, width 200, height 100.
    const double s = sx <= sy ? sy : sx;
    return QRectF((W - w * s) * 0.5, (H - h * s) * 0.5, w * s, h * s);
}
