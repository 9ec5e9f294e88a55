#pragma once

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
    enum class StartWindow { full, small, menuBar };

    struct Environment {
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<LoginItem> loginItem;
        bool isRemoteStation = false;
        std::function<void(bool)> applyDockIcon;
        std::function<bool()> keepOnTop;
        std::function<void(bool)> setKeepOnTop;
    };

    StartupSettingsSection(Environment environment, AdminLock &lock, QWidget *parent = nullptr);

    // "startWindow" when it names one of the three, else "showWindowAtLaunch" decides between the
    // full window and the tray only.
    static StartWindow startWindow(const UserDefaults &defaults);
    // Stores the choice and keeps "showWindowAtLaunch" in step with it.
    static void setStartWindow(UserDefaults &defaults, StartWindow window);
    static QString rawValue(StartWindow window);
    // "full-size window", "panel-size window", "menu bar only".
    static QString logText(StartWindow window);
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
