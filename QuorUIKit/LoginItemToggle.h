#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FileRevealer;
class LoginItem;
class QCheckBox;
class QLabel;

// A settings-screen switch for open at login. It shows the status read back from the platform,
// not the position the user chose, and says so when the user switched the entry off elsewhere.
// The status is read when the toggle is made, each time it is shown, when the application
// becomes active and after every switch.
class LoginItemToggle : public QWidget {
    Q_OBJECT
public:
    using OnLog = std::function<void(const QString &)>;

    // A null item means this user's autostart entry for this program.
    explicit LoginItemToggle(const QString &title, std::shared_ptr<LoginItem> item = nullptr,
                             OnLog onLog = {}, QWidget *parent = nullptr);

    // The switch moved: turns the entry on or off, then reads the status back.
    void setLoginEnabled(bool on);
    void refreshStatus();
    void openSystemSettings();
    void setRevealer(std::shared_ptr<FileRevealer> revealer);

    int status() const { return status_; }
    std::optional<QString> errorText() const { return errorText_; }
    QCheckBox *toggle() const { return toggle_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    std::shared_ptr<LoginItem> item_;
    OnLog onLog_;
    std::shared_ptr<FileRevealer> revealer_;
    int status_ = 0;
    std::optional<QString> errorText_;

    QCheckBox *toggle_ = nullptr;
    QWidget *approvalRow_ = nullptr;
    QLabel *error_ = nullptr;
};
