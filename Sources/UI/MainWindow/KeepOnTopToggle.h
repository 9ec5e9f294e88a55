#pragma once

#include <QCheckBox>

#include <functional>

// "Keep the small window on top of other windows": the pop-out window's keep-on-top choice.
class KeepOnTopToggle : public QCheckBox {
    Q_OBJECT
public:
    static inline const QString help =
        QStringLiteral("The small window floats above every other app's windows, so the map stays in view.");

    KeepOnTopToggle(std::function<bool()> get, std::function<void(bool)> set, QWidget *parent = nullptr);

private:
    std::function<void(bool)> set_;
};
