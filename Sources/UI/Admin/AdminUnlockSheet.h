#pragma once

#include <QDialog>

class AdminLock;
class AdminPasswordSheet;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// Asks for the admin password, with "Forgot?" as the way out through an administrator, after which
// the sheet turns into the one that sets a new password. A refused password empties the field at
// once, blocks further attempts for a second, and only then says "Wrong password.".
class AdminUnlockSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int refusalPauseMilliseconds = 1000;
    static inline const QString resetPrompt =
        QStringLiteral("Kestrune needs an administrator to set a new admin password.");

    explicit AdminUnlockSheet(QWidget *parent = nullptr);
    explicit AdminUnlockSheet(AdminLock &lock, QWidget *parent = nullptr);

    // Makes `host` present an unlock sheet on its window whenever the lock asks for one while the
    // host is on screen; one sheet at a time across all hosts.
    static void presentOnRequest(QWidget *host);
    static void presentOnRequest(QWidget *host, AdminLock &lock);
    // The sheet now presented by a host, if any.
    static AdminUnlockSheet *presented();

    void attemptUnlock();
    void askAdministratorToReset();

    bool isWrong() const { return wrong_; }
    bool isChecking() const { return checking_; }
    bool isResetting() const { return resetting_; }

    QLineEdit *passwordField() const { return password_; }
    QLabel *wrongLabel() const { return wrongLabel_; }
    QPushButton *unlockButton() const { return unlockButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }
    QPushButton *forgotButton() const { return forgotButton_; }
    // Present once "Forgot?" was confirmed.
    AdminPasswordSheet *resetSheet() const { return resetSheet_; }

    // Closing the sheet in any way ends the lock's request to show it.
    void done(int result) override;
    // Cancel (or Escape) drops a continuation waiting for this unlock; in the reset form it only
    // closes the sheet.
    void reject() override;

private:
    void updateState();

    AdminLock &lock_;
    QStackedWidget *stack_;
    QLineEdit *password_;
    QLabel *wrongLabel_;
    QPushButton *forgotButton_;
    QPushButton *cancelButton_;
    QPushButton *unlockButton_;
    AdminPasswordSheet *resetSheet_ = nullptr;
    bool wrong_ = false;
    bool checking_ = false;
    bool resetting_ = false;
};
