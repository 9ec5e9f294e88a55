#pragma once

#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <optional>

// A private X server (Xvfb) on a free display for the tests that need real X11 windows, optionally
// with a real window manager that frames and places windows: openbox, which turns panels' reserved
// edges into the work area, or i3, which tiles ordinary windows at the size it decides and floats
// dialogs and tool windows, and publishes no work area. Stopped when the object goes. Without Xvfb
// (or the window manager asked for) nothing starts and available() is false.
class X11Server {
public:
    enum class WindowManager { none, openbox, i3 };

    X11Server() = default;
    ~X11Server();
    X11Server(const X11Server &) = delete;
    X11Server &operator=(const X11Server &) = delete;

    // Starts Xvfb on a display it finds free, with a screen of the given size; bounded in time.
    bool start(const QSize &screen = QSize(1600, 1000), bool windowManager = false);
    bool start(const QSize &screen, WindowManager windowManager);
    WindowManager windowManager() const { return manager_; }
    bool available() const { return process_ != nullptr; }
    // ":<n>".
    const QString &display() const { return display_; }

    static X11Server &shared();

    // Runs an X client program against this server; false when it cannot run or fails.
    bool runClient(const QString &program, const QStringList &arguments, QString *output = nullptr) const;
    // The window's place and size as the X server has them (xwininfo), or nothing.
    std::optional<QRect> windowRect(WId window) const;
    // The work area the window manager publishes (_NET_WORKAREA), in the server's pixels, or nothing.
    std::optional<QRect> workArea() const;

private:
    bool startWindowManager(WindowManager manager);

    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QProcess> windowManager_;
    std::unique_ptr<QTemporaryDir> managerFolder_;
    WindowManager manager_ = WindowManager::none;
    QString display_;
};
