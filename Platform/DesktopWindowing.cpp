#include "Platform/DesktopWindowing.h"

#include <QGuiApplication>
#include <QWindow>

DesktopWindowing::DesktopWindowing(QString platformName) : platformName_(std::move(platformName)) {}

QString DesktopWindowing::platformName() const {
    return platformName_.isEmpty() ? QGuiApplication::platformName() : platformName_;
}

std::optional<QRect> DesktopWindowing::trayIconGeometry() const {
    if (!trayGeometry_)
        return std::nullopt;
    const std::optional<QRect> rect = trayGeometry_();
    // A tray that has not laid the icon out yet reports an empty rectangle; an X11 tray icon that the
    // tray has not taken in yet reports its own window's starting place, the screen's origin.
    if (!rect || rect->width() <= 0 || rect->height() <= 0 || rect->topLeft() == QPoint(0, 0))
        return std::nullopt;
    return rect;
}

bool DesktopWindowing::canPlaceWindows() const {
    return !platformName().startsWith(QLatin1String("wayland"));
}

bool DesktopWindowing::canMakeTranslucent() const {
    const QString name = platformName();
    return name == QLatin1String("xcb") || name == QLatin1String("offscreen");
}

void DesktopWindowing::setKeepOnTop(QWindow *window, bool on) {
    if (!window)
        return;
    window->setFlag(Qt::WindowStaysOnTopHint, on);
}

std::optional<QString> DesktopWindowing::preferredPlatform(const QString &qpaPlatform,
                                                           const QString &display) {
    if (!qpaPlatform.isEmpty() || display.isEmpty())
        return std::nullopt;
    return QStringLiteral("xcb");
}

void DesktopWindowing::preferX11() {
    if (const auto choice =
            preferredPlatform(qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("DISPLAY")))
        qputenv("QT_QPA_PLATFORM", choice->toUtf8());
}
