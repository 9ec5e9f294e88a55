#pragma once

#include <QDir>
#include <QPixmap>
#include <QString>

// Where a test leaves a picture that proves a layout: $KESTRUNE_GRAB_DIR when set, else the
// temporary folder. The picture is for a person to look at; the test's assertions stand on their own.
namespace ScreenGrab {

inline QString path(const QString &name) {
    const QString dir = qEnvironmentVariable("KESTRUNE_GRAB_DIR");
    return QDir(dir.isEmpty() ? QDir::tempPath() : dir).filePath(name + QStringLiteral(".png"));
}

inline bool save(const QPixmap &picture, const QString &name) {
    return !picture.isNull() && picture.save(path(name));
}

} // namespace ScreenGrab
