#pragma once

#include <QWidget>

#include <functional>

class AdminLock;
class AdminPasswordSheet;
class QDialog;
class QFrame;
class QLabel;
class QToolButton;

// The padlock the windows show. Without a password it offers to set one (after an administrator
// confirms); with one it opens the unlock sheet while locked and closes the lock while open.
class AdminLockButton : public QWidget {
    Q_OBJECT
public:
    static inline const QString lockedText = QStringLiteral("Click the lock to make changes.");

    // `lockedAction` replaces asking the host for the unlock sheet when the setup is locked.
    AdminLockButton(bool showsText, std::function<void()> lockedAction, QWidget *parent = nullptr);
    AdminLockButton(bool showsText, std::function<void()> lockedAction, AdminLock &lock,
                    QWidget *parent = nullptr);

    void padlockClicked();

    // The symbol now shown: "lock.open", "lock.fill" or "lock.open.fill".
    QString symbolName() const;
    QToolButton *button() const { return button_; }
    QLabel *textLabel() const { return text_; }
    bool isOffering() const;
    QFrame *offerPopup() const { return offer_; }
    bool isSettingPassword() const { return passwordDialog_ != nullptr; }
    QDialog *passwordDialog() const { return passwordDialog_; }

private:
    void clicked();
    void showOffer();
    void buildOffer();
    void showPasswordSheet();
    void updateState();

    bool showsText_;
    std::function<void()> lockedAction_;
    AdminLock &lock_;
    QToolButton *button_;
    QLabel *text_;
    QFrame *offer_ = nullptr;
    QDialog *passwordDialog_ = nullptr;
};
