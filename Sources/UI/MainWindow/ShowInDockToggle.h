#pragma once

#include <QCheckBox>

#include <functional>
#include <memory>

class UserDefaults;

// "Show Kestrune in the taskbar": the taskbar entry of this application, applied at once.
class ShowInDockToggle : public QCheckBox {
    Q_OBJECT
public:
    static inline const QString help =
        QStringLiteral("Off: a tray-only app — no taskbar entry. The tray icon always stays.");

    ShowInDockToggle(std::shared_ptr<UserDefaults> defaults, std::function<void(bool)> apply,
                     QWidget *parent = nullptr);

private:
    std::shared_ptr<UserDefaults> defaults_;
    std::function<void(bool)> apply_;
};
