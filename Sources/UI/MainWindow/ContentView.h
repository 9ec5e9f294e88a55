#pragma once

#include "UI/Common/EndEditingBackground.h"
#include "UI/MainWindow/MainWindowServices.h"
#include "UI/MainWindow/VersionTaps.h"

class AdminLockButton;
class AppModel;
class BackupButton;
class HoverCircleBody;
class PillTabs;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class StatusArea;

// Everything inside the Backup Station's full window: the version line, the tab bar (Main,
// Advanced and, in test mode, Diagnostics), the selected tab in a box, the status area, and the
// bottom bar with the padlock, the two quit buttons and Backup Now; the panel-size button sits in
// the top-right corner. Five quick taps on the version line switch test mode.
class ContentView : public EndEditingBackground {
    Q_OBJECT
public:
    enum class Tab { main, advanced, diagnostics };

    static inline const QString panelSizeHelp =
        QStringLiteral("Panel size — the small window with folders, last/next backup and Backup Now");

    ContentView(AppModel &model, MainWindowServices services, QWidget *parent = nullptr);

    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    bool showDiagnostics() const;
    void versionTapped();
    void toggleDiagnostics();
    // Return outside a text field presses an enabled Backup Now; true when it did.
    bool handleReturn();

    const MainWindowServices &services() const { return services_; }
    QLabel *versionLabel() const { return version_; }
    PillTabs *tabBar() const { return tabs_; }
    QWidget *tabContent() const { return current_; }
    StatusArea *statusArea() const { return status_; }
    BackupButton *backupButton() const { return backup_; }
    QPushButton *quitButton() const { return quit_; }
    QPushButton *relaunchButton() const { return relaunch_; }
    AdminLockButton *lockButton() const { return lockButton_; }
    HoverCircleBody *panelSizeButton() const { return panelSize_; }
    const VersionTaps &versionTaps() const { return taps_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshTabs();
    void showTabContent();
    QDateTime now() const;

    AppModel &model_;
    MainWindowServices services_;
    Tab tab_ = Tab::main;
    VersionTaps taps_;
    QLabel *version_;
    PillTabs *tabs_;
    QFrame *box_;
    QVBoxLayout *boxLayout_;
    QWidget *current_ = nullptr;
    StatusArea *status_;
    AdminLockButton *lockButton_;
    QPushButton *quit_;
    QPushButton *relaunch_;
    BackupButton *backup_;
    HoverCircleBody *panelSize_;
};
