#pragma once

#include "App/AppShell.h"
#include "RemoteStation/AppRole.h"
#include "UI/Role/MainWindowRoot.h"
#include "UI/Role/PanelRoot.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppModel;
class RoleChangeHost;
class UserDefaults;

// The windows of the application and what the start decision, the tray icon and the taskbar setting
// do with them: the full window (identifier "main"), the panel-size window ("popout") and the
// tray's panel. Their contents are the role's root views. Main thread.
class WindowShell : public QObject {
    Q_OBJECT
public:
    WindowShell(const AppRole::LaunchState &state, std::shared_ptr<UserDefaults> defaults,
                QObject *parent = nullptr);
    ~WindowShell() override;

    // The menu bar's own windows, where it has them: each empty hook leaves the shell's own way.
    struct Hooks {
        // Shows the panel-size window.
        std::function<void()> popOut;
        std::function<QWidget *()> popOutWindow;
        // The tray icon's panel under the click.
        std::function<void(const QPoint &near)> togglePanel;
        // Puts the full window away into the tray icon.
        std::function<void(QWidget *window)> tuck;
        // Shows a hidden full window its own way; false when it did not.
        std::function<bool(QWidget *window)> reveal;
        // Whether a panel-size window opened now would find its place: a saved one, or the tray
        // icon's. A tray icon reports its place only once the tray has taken it in, a moment after
        // the start; until then the start's panel-size window waits (bounded) rather than open
        // far from it. Empty: never waits.
        std::function<bool()> popOutPlaceKnown;
    };
    // How long the start's panel-size window waits for the tray icon's place, in steps.
    static constexpr int placeWaitStepMs = 100;
    static constexpr int placeWaitSteps = 30;
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // The full window; built on first use when `create` is true.
    QWidget *mainWindow(bool create);
    QWidget *popOutWindow() const { return hooks_.popOutWindow ? hooks_.popOutWindow() : popOut_.data(); }
    QWidget *panel() const { return panel_; }
    bool fullWindowWanted() const { return fullWindowWanted_; }
    // The full window was asked for another way than showFullWindow (grown from the panel-size window).
    void noteFullWindowWanted() { fullWindowWanted_ = true; }

    // Carries out the start decision; without a tray a tray-only start shows the panel-size window.
    void applyStartDecision(const AppShell::StartDecision &decision, bool trayAvailable);
    // Brings the full window forward (the panel-size window while the admin lock is closed).
    void showFullWindow();
    // The panel-size window, built on first use.
    void popOut();
    // The tray's panel under the given point: shown when hidden, hidden when shown.
    void togglePanel(const QPoint &near);
    // A click on the tray icon while the full window shows: brings it forward or tucks it away.
    // False when the click is the panel's to handle.
    bool statusItemClicked();
    // The taskbar entry of the windows (the Dock icon); logs a change of policy only.
    void applyDockIcon(bool show, bool reshowWindows);
    std::optional<bool> dockIconShown() const { return dockIconShown_; }

    // What the full window shows for each role; set before the window is first built.
    void setMainContents(MainWindowRoot::Contents contents) { mainContents_ = std::move(contents); }
    // The role's own full window where it differs from the default (made on first use).
    void setMainWindowFactory(std::function<QWidget *()> make) { makeMainWindow_ = std::move(make); }

    // What the role section of the full window changes the role through.
    void setRoleChangeHost(RoleChangeHost *host) { roleChangeHost_ = host; }
    RoleChangeHost *roleChangeHost() const { return roleChangeHost_; }

    // A main window: an identifier that begins with "main", not a panel.
    static bool isMainWindow(const QWidget *window);

private:
    void bringForward(QWidget *window);
    void popOutOncePlaced(int stepsLeft);
    void applyTaskbarHint(QWidget *window);

    AppRole::LaunchState state_;
    std::shared_ptr<UserDefaults> defaults_;
    QPointer<QWidget> main_;
    QPointer<QWidget> popOut_;
    QPointer<QWidget> panel_;
    bool fullWindowWanted_ = false;
    std::optional<bool> dockIconShown_;
    RoleChangeHost *roleChangeHost_ = nullptr;
    MainWindowRoot::Contents mainContents_;
    std::function<QWidget *()> makeMainWindow_;
    Hooks hooks_;
};
