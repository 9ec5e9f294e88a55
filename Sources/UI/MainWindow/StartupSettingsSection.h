#pragma once

#include "App/AppShell.h"

#include <QWidget>

#include <functional>
#include <memory>

class AdminLock;
class LoginItem;
class QButtonGroup;
class QCheckBox;
class QRadioButton;
class SettingsSection;
class UserDefaults;

// "When Kestrune Starts": open at login, what shows at start, how a start into the tray makes
// itself known, and on a Backup Station the taskbar and keep-on-top toggles. Start-up choices act
// at the next start; the rest at once. The whole card is locked with the setup.
class StartupSettingsSection : public QWidget {
    Q_OBJECT
public:
    using StartWindow = AppShell::StartWindow;

    struct Environment {
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<LoginItem> loginItem;
        bool isRemoteStation = false;
        std::function<void(bool)> applyDockIcon;
        std::function<bool()> keepOnTop;
        std::function<void(bool)> setKeepOnTop;
    };

    StartupSettingsSection(Environment environment, AdminLock &lock, QWidget *parent = nullptr);

    // Stores the choice and keeps the older "showWindowAtLaunch" in step with it.
    static void setStartWindow(UserDefaults &defaults, StartWindow window);
    static QString loginHelp(bool isRemoteStation);
    static QString panelOptionText(bool isRemoteStation);

    void setOpenAtLogin(bool on);
    void chooseStartWindow(StartWindow window);
    void chooseHiddenStartStyle(const QString &style);

    SettingsSection *section() const { return section_; }
    QCheckBox *loginBox() const { return login_; }
    QRadioButton *startOption(StartWindow window) const;
    QWidget *hiddenStartPicker() const { return hiddenPicker_; }
    QRadioButton *hiddenStartOption(const QString &style) const;
    QCheckBox *dockToggle() const { return dock_; }
    QCheckBox *keepOnTopToggle() const { return keepOnTop_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void readLoginItem();

    Environment environment_;
    SettingsSection *section_;
    QCheckBox *login_;
    QButtonGroup *startGroup_;
    QWidget *hiddenPicker_;
    QButtonGroup *hiddenGroup_;
    QCheckBox *dock_ = nullptr;
    QCheckBox *keepOnTop_ = nullptr;
};
