#pragma once

#include <QCheckBox>

#include <functional>
#include <memory>

class UserDefaults;

// "Keep the small window on top of other windows": the pop-out window's keep-on-top choice.
class KeepOnTopToggle : public QCheckBox {
    Q_OBJECT
public:
    static inline const QString help =
        QStringLiteral("The small window floats above every other app's windows, so the map stays in view.");

    KeepOnTopToggle(std::function<bool()> get, std::function<void(bool)> set, QWidget *parent = nullptr);

    // The choice kept in `defaults` under "popOutWindow.keepOnTop"; off, and not kept, without them.
    static std::function<bool()> storedChoice(std::shared_ptr<UserDefaults> defaults);
    static std::function<void(bool)> choiceStore(std::shared_ptr<UserDefaults> defaults);

private:
    std::function<void(bool)> set_;
};
