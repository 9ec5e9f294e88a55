#pragma once

#include "UI/Role/MainWindowRoot.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class AppModel;
class AppRoleChangeHost;
class QApplication;
class QMessageBox;
class RemoteStationModel;
class SingleInstanceGuard;
class MenuBarShell;
class QuitSignalWatcher;
class ShutdownWatcher;
class StatusIcon;
class WindowShell;
struct Platform;

// The application itself: the single-instance guard, the launch sequence (factory reset, role,
// model, logging, the start line, the start window), the tray icon, the run URLs that arrive from
// the command line or from later copies, and the quit line. One per process, on the main thread.
class KestruneApp : public QObject {
    Q_OBJECT
public:
    // The process's entry: returns the exit status.
    static int main(int argc, char *argv[]);

    // What the process sets on its application object before anything else: names, staying alive
    // in the tray once the last window closes, the dialogs' titles.
    static void prepareApplication();

    KestruneApp(QApplication &application, const Platform &platform, QObject *parent = nullptr);
    ~KestruneApp() override;

    // The alert of a plain second start, titled with the application's name whatever the program
    // file is called.
    static std::unique_ptr<QMessageBox> duplicateAlert();

    // The first command-line argument that is one of our URLs ("kestrune:…").
    static std::optional<QString> launchURL(const QStringList &arguments);

    // Everything after the single-instance guard, before the event loop: settings, role, model,
    // logging, windows, tray and the start line.
    void launch(const std::optional<QString> &url, const QStringList &arguments);
    // Takes the URLs later copies hand over (the daily job's among them) and tells them about this one.
    void serveLaterCopies(SingleInstanceGuard &guard);
    // Termination signals, a coming shut-down and the end of the session end the application.
    void watchQuitRequests();
    // Runs the event loop until the application quits, then writes the quit line; ends the process
    // at once when a run or a send is still at work. Returns the exit status.
    int runUntilQuit();
    // Every quit, the person's own and one asked from outside (a signal, a log-out, a shut-down):
    // ends every event loop at once, modal dialogs and sheets included. Closing the windows first
    // could be refused (an open sheet cancels instead of closing) and would keep the application
    // running.
    static void endNow();

    AppModel *model() const { return model_.get(); }
    RemoteStationModel *remoteStation() const { return remoteStation_.get(); }
    WindowShell *windows() const { return windows_.get(); }
    MenuBarShell *menuBar() const { return menuBar_.get(); }
    StatusIcon *statusIcon() const { return statusIcon_.get(); }

private:
    void deliverURL(const QString &url);
    // Before the process ends at once with work still waiting: no window, no tray icon, and later
    // copies told that this one is ending.
    void leaveBeforeTheWork();
    void logQuitLine();
    void installTray();
    // The Backup Station's full-window content over the model.
    MainWindowRoot::ContentFactory backupStationContent();

    QApplication &application_;
    const Platform &platform_;
    std::unique_ptr<AppModel> model_;
    // Only on a Remote Station.
    std::unique_ptr<RemoteStationModel> remoteStation_;
    std::unique_ptr<WindowShell> windows_;
    std::unique_ptr<AppRoleChangeHost> roleChangeHost_;
    std::unique_ptr<StatusIcon> statusIcon_;
    std::unique_ptr<MenuBarShell> menuBar_;
    std::unique_ptr<QuitSignalWatcher> signalWatcher_;
    std::unique_ptr<ShutdownWatcher> shutdownWatcher_;
    SingleInstanceGuard *guard_ = nullptr;
    bool hasLoggedStart_ = false;
    bool isRemoteStation_ = false;
};
