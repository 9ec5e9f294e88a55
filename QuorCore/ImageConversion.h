#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// Stateless helpers on images already in memory. An image's size in points is its pixel size
// divided by its device pixel ratio; an image made without a size has one point per pixel.
namespace ImageConversion {

// The image with the given size in points (its pixel size when none, or when the size is not a
// positive finite one).
QImage image(const QImage &source, std::optional<QSizeF> size = std::nullopt);
QSizeF pixelSize(const QImage &image);
// The size in points.
QSizeF pointSize(const QImage &image);
// A plain read of the file, turned upright by its orientation tag.
std::optional<QImage> image(const QString &filePath);
// The path text without blanks and tabs at either end (line breaks stay); absent when empty, when
// nothing exists there or when it cannot be read as an image. Needs a GUI application object.
std::optional<QPixmap> loadDisplayImage(const QString &pathText);
QPixmap displayImage(const QImage &image);
// Encoded bytes; absent when the image is empty or the encoder refuses. The factor runs from 0 to 1
// (highest quality); anything outside is clamped, and a non-finite factor means 1.
std::optional<QByteArray> jpegData(const QImage &image, double compressionFactor = 1.0);
std::optional<QByteArray> pngData(const QImage &image);
// A new image whose longer side is `longestSide` points (small images are enlarged). An empty
// image, a length that is not positive and finite, or a result beyond 32767 pixels a side gives
// the image unchanged.
QImage resized(const QImage &image, double longestSide);
// The rectangle, relative to the container, that covers the container with the content's
// proportions, overflowing equally on both sides of one axis. Content or container sizes that are
// not positive and finite give the container's own rectangle.
QRectF aspectFillRect(QSizeF content, QSizeF container);

} // namespace ImageConversion
