#pragma once

#include "UI/Role/MainWindowRoot.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class AppModel;
class AppRoleChangeHost;
class QApplication;
class RemoteStationModel;
class SingleInstanceGuard;
class MenuBarShell;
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

    KestruneApp(QApplication &application, const Platform &platform, QObject *parent = nullptr);
    ~KestruneApp() override;

    // The first command-line argument that is one of our URLs ("kestrune:…").
    static std::optional<QString> launchURL(const QStringList &arguments);

private:
    void launch(const std::optional<QString> &url, const QStringList &arguments);
    void deliverURL(const QString &url);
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
    bool hasLoggedStart_ = false;
    bool isRemoteStation_ = false;
};
