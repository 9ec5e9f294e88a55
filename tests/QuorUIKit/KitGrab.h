#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

// Keeps a picture of a widget as test output in the build folder (KIT_GRAB_DIR), to look at.
namespace KitGrab {

inline void save(QWidget &widget, const char *name) {
    const QString folder = QStringLiteral(KIT_GRAB_DIR);
    QDir().mkpath(folder);
    // Layout requests still queued would otherwise show in the picture as cut texts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QPixmap picture = widget.grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
}

} // namespace KitGrab
