#pragma once

#include "UI/Common/FullWindowContent.h"
#include "UI/MainWindow/MainWindowServices.h"
#include "UI/MainWindow/VersionTaps.h"

class AdminLockButton;
class AppModel;
class BackupButton;
class StatusArea;

// Everything inside the Backup Station's full window: the version line, the tab bar (Main,
// Advanced and, in test mode, Diagnostics), the selected tab in a box, the status area, and the
// bottom bar with the padlock, the two quit buttons and Backup Now; the panel-size button sits in
// the top-right corner. Five quick taps on the version line switch test mode.
class ContentView : public FullWindowContent {
    Q_OBJECT
public:
    enum class Tab { main = mainTab, advanced, diagnostics };

    static inline const QString panelSizeHelp =
        QStringLiteral("Panel size — the small window with folders, last/next backup and Backup Now");

    ContentView(AppModel &model, MainWindowServices services, QWidget *parent = nullptr);

    Tab tab() const { return Tab(currentTab()); }
    void setTab(Tab tab) { selectTab(int(tab)); }
    bool showDiagnostics() const;
    void versionTapped();
    void toggleDiagnostics();

    const MainWindowServices &services() const { return services_; }
    StatusArea *statusArea() const { return status_; }
    BackupButton *backupButton() const { return backup_; }
    AdminLockButton *lockButton() const { return lockButton_; }
    const VersionTaps &versionTaps() const { return taps_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    QWidget *makeTabContent(int tab, QWidget *box) override;
    // An enabled Backup Now takes Return; Stop does not.
    bool actionTakesReturn() const override;

private:
    void refreshTabs();
    QDateTime now() const;

    AppModel &model_;
    MainWindowServices services_;
    VersionTaps taps_;
    StatusArea *status_;
    AdminLockButton *lockButton_;
    BackupButton *backup_ = nullptr;
};
