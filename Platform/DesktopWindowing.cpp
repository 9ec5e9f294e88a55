#include "Platform/DesktopWindowing.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// The screen number of the display the application connected to (":0.1" is screen 1).
int x11ScreenNumber() {
    const QString display = qEnvironmentVariable("DISPLAY");
    const int dot = display.lastIndexOf(QLatin1Char('.'));
    const int colon = display.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const int number = dot > colon ? display.mid(dot + 1).toInt(&ok) : 0;
    return ok && number >= 0 ? number : 0;
}

} // namespace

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
    if (name == QLatin1String("offscreen"))
        return true;
    // Without a compositing manager a translucent X11 window is drawn over black, and its opacity
    // does not change.
    return name == QLatin1String("xcb") && hasX11Compositor();
}

bool DesktopWindowing::hasX11Compositor() {
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(x11ScreenNumber());
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr),
        &std::free);
    if (!atom)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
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
