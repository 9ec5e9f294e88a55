#pragma once

#include <QString>
#include <QtGlobal>

// File sizes for people, in decimal units as file managers show them: "Zero KB", "1 byte", "999 bytes",
// "12 KB", "1.5 MB", "2.53 GB" (the fraction digits grow with the unit; trailing zeros are dropped).
// Numbers follow the default QLocale.
namespace ByteCountText {
QString fileSize(qint64 bytes);
} // namespace ByteCountText
