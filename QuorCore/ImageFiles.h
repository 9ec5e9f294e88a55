#pragma once

#include <QByteArray>
#include <QImage>
#include <QMimeType>
#include <QSizeF>
#include <QString>

#include <optional>

// Stateless helpers on image files and image bytes. What counts as an image is decided by the
// file's media type and its ancestors (shared-mime-info), never by a list of extensions. Every
// failure is an absent result or false: image files come from outside and are never trusted. The
// readers of a path read only a regular file (a pipe or device under an image's name gives nothing).
namespace ImageFiles {

// The media type of a file: from its content and name; absent when nothing is known of it.
std::optional<QMimeType> contentType(const QString &filePath);
bool isImage(const QString &filePath);
// A camera raw file (a type descending from the digital-camera raw family).
bool isRawImage(const QString &filePath);
// The stored width and height, before any orientation tag is applied.
std::optional<QSizeF> pixelSize(const QString &filePath);
// The first image of the file as stored (not turned upright).
std::optional<QImage> firstImage(const QString &filePath);
// The first image turned upright by its orientation tag and, when a maximum is given, scaled at
// decode time so that its longer side is at most that many pixels (never enlarged). A maximum
// below 1 gives nothing.
std::optional<QImage> thumbnail(const QString &filePath, std::optional<int> maxPixelSize = std::nullopt);
std::optional<QImage> thumbnailImage(const QString &filePath, std::optional<int> maxPixelSize = std::nullopt);

// The media type of image bytes, from the content alone; absent when they are no image.
std::optional<QMimeType> contentType(const QByteArray &data);
bool isRawImage(const QByteArray &data);
std::optional<QImage> thumbnail(const QByteArray &data, std::optional<int> maxPixelSize = std::nullopt);
// The image of the bytes turned upright by its orientation tag (1 to 8).
std::optional<QImage> orientedImage(const QByteArray &data);

// The rules on media types, for callers that already hold one.
bool isImageType(const QMimeType &type);
bool isRawType(const QMimeType &type);

} // namespace ImageFiles
