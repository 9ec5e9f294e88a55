#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

// Small real image files for tests: JPEG bytes with an EXIF orientation tag spliced in after the
// start-of-image marker (Qt's writer does not write one).
namespace ImageTestFiles {

inline QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(
                x, y, QColor(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), 80));
    return image;
}

inline QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An APP1 segment holding a big-endian TIFF with one IFD entry: Orientation (0x0112), SHORT.
inline QByteArray exifOrientationSegment(quint16 orientation) {
    QByteArray tiff = QByteArray("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);         // one entry
    tiff += QByteArray("\x01\x12\x00\x03", 4); // tag, type SHORT
    tiff += QByteArray("\x00\x00\x00\x01", 4); // count 1
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray("\x00\x00", 2);         // value padding
    tiff += QByteArray("\x00\x00\x00\x00", 4); // no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xff\xe1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    return segment + payload;
}

inline QByteArray jpegWithOrientation(const QImage &image, quint16 orientation) {
    const QByteArray jpeg = encoded(image, "JPEG");
    return jpeg.left(2) + exifOrientationSegment(orientation) + jpeg.mid(2);
}

} // namespace ImageTestFiles
