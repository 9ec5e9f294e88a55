#pragma once

#include "RemoteStation/AppRole.h"
#include "UI/Role/PanelRoot.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>

class MenuBarPanelWindow;
class QSystemTrayIcon;
class QWidget;
struct Platform;

// The menu bar's part of the application: installs the shared menu-bar environment over the
// platform's services, owns the tray icon's panel window, and gives the application shell the
// panel, the panel-size window, the genie and the start's pointer at the tray icon. One per
// process, made at launch.
class MenuBarShell : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The full window, built first when asked.
        std::function<QWidget *(bool create)> mainWindow;
        // Brings the full window forward (the panel-size window while locked).
        std::function<void()> showFullWindow;
        // Notes that the full window was asked for (growing the panel-size window).
        std::function<void()> fullWindowRequested;
        // Ends the application; QApplication::quit when empty.
        std::function<void()> quit;
        // The small windows' content on a Remote Station; the placeholder when empty.
        PanelRoot::ContentFactory remoteStationContent;
    };

    MenuBarShell(const Platform &platform, const AppRole::LaunchState &state, Hooks hooks,
                 QObject *parent = nullptr);
    ~MenuBarShell() override;

    // The tray icon: its place for the panel and the animations.
    void attachTray(QSystemTrayIcon *tray);
    // A left click on the tray icon that is the panel's.
    void togglePanel(const QPoint &click);
    MenuBarPanelWindow *panel() const;
    void popOut();
    QWidget *popOutWindow() const;
    void tuck(QWidget *fullWindow);
    bool reveal(QWidget *fullWindow);
    // A start with nothing but the tray icon points at it: the ring and bubble, the status bubble,
    // or the panel opened and tucked back.
    enum class Pointer { ring, statusBubble, panelPeek };
    void pointAtTray(Pointer pointer);
    // The application has agreed to quit: no more animations.
    void quitting();

    // The content of the panel or the panel-size window for this process's role.
    QWidget *makeContent(bool inPanel, QWidget *parent) const;

private:
    AppRole::LaunchState state_;
    Hooks hooks_;
    QPointer<MenuBarPanelWindow> panel_;
    QPointer<QSystemTrayIcon> tray_;
};
