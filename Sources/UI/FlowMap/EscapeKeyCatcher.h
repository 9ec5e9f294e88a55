#pragma once

#include <QObject>

#include <functional>

// While active, sees every key press of the application before its windows and controls do and
// turns Esc (with any modifier keys, auto-repeats included) into its callback, swallowing the key
// so no field, dialog or menu sees it. Inactive it is not installed at all and Esc goes its usual
// way. Main thread.
class EscapeKeyCatcher : public QObject {
    Q_OBJECT
public:
    explicit EscapeKeyCatcher(QObject *parent = nullptr);
    ~EscapeKeyCatcher() override;

    // The newest callback is the one called.
    void setOnEscape(std::function<void()> onEscape);
    // Installs the filter once when turned on, removes it when turned off.
    void setActive(bool active);
    void stop();
    bool isInstalled() const { return installed_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> onEscape_;
    bool installed_ = false;
};
