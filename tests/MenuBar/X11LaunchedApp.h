#pragma once

#include "TempHome.h"

#include "Platform/Platform.h"
#include "UI/App/KestruneApp.h"

#include <QVariantMap>

#include <functional>
#include <memory>

// The application started through its own launch sequence, as main does once its application
// object exists, in a fresh home folder holding only the given settings (none: no settings file at
// all). What needs a desktop session's daemons or a person (keyring, polkit, discovery, mounts,
// notifications, the user's systemd, the file manager) is left out; the windows, the tray and the
// window manager are the real ones. Quit with the object.
class X11LaunchedApp {
public:
    X11LaunchedApp() = default;
    ~X11LaunchedApp() { quit(); }
    X11LaunchedApp(const X11LaunchedApp &) = delete;
    X11LaunchedApp &operator=(const X11LaunchedApp &) = delete;

    // The platform's parts may be changed before the application is made from it.
    void launch(const QVariantMap &settings, const std::function<void(Platform &)> &adjust = {});
    void quit();

    static QVariantMap roleSettings(bool remote);

    KestruneApp *app() const { return app_.get(); }
    KestruneApp *operator->() const { return app_.get(); }
    explicit operator bool() const { return app_ != nullptr; }

private:
    std::unique_ptr<TempHome> home_;
    Platform platform_;
    std::unique_ptr<KestruneApp> app_;
};
