#pragma once

#include "Platform/OperationResult.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FileRevealer;
class LoginItem;
class QLabel;
class QPushButton;

// A diagnostic panel for the open-at-login entry: the live status with a coloured dot and what it
// means, Register, Unregister and Refresh, the outcome of the last press, and where the program
// runs from. The status is read again every 2 seconds while shown, when the application becomes
// active, on Refresh and after every press.
class LoginItemPanel : public QWidget {
    Q_OBJECT
public:
    using OnLog = std::function<void(const QString &)>;
    static constexpr int pollIntervalMs = 2000;

    // A null item means this user's autostart entry for this program.
    explicit LoginItemPanel(std::shared_ptr<LoginItem> item = nullptr, OnLog onLog = {},
                            QWidget *parent = nullptr);

    // Runs one action ("register" or "unregister"), shows its outcome and reads the status back.
    void perform(const QString &verb, const std::function<OperationResult()> &operation);
    void refreshStatus();
    // Opens the autostart folder in the file manager.
    void openSystemSettings();
    // The file manager used by openSystemSettings(); the desktop's by default.
    void setRevealer(std::shared_ptr<FileRevealer> revealer);

    int status() const { return status_; }
    std::optional<QString> lastError() const { return lastError_; }
    std::optional<QString> lastAction() const { return lastAction_; }
    bool polling() const { return poll_.isActive(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();

    std::shared_ptr<LoginItem> item_;
    OnLog onLog_;
    std::shared_ptr<FileRevealer> revealer_;
    int status_ = 0;
    std::optional<QString> lastError_;
    std::optional<QString> lastAction_;
    QTimer poll_;

    QLabel *dot_ = nullptr;
    QLabel *statusName_ = nullptr;
    QLabel *explanation_ = nullptr;
    QPushButton *register_ = nullptr;
    QPushButton *unregister_ = nullptr;
    QLabel *lastActionLabel_ = nullptr;
    QWidget *errorRow_ = nullptr;
    QLabel *errorText_ = nullptr;
    QWidget *notInApplications_ = nullptr;
};
