#pragma once

#include "UI/Admin/AdminPasswordSheet.h"
#include "UI/Common/SettingsSection.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <optional>

class AdminLock;
class QLabel;
class QPushButton;

// The "Admin Password" card: says whether a password locks the setup and offers to set one (after
// an administrator confirms), to change it or to remove it (while the lock is open).
class AdminPasswordSection : public SettingsSection {
    Q_OBJECT
public:
    static inline const QString setText =
        QStringLiteral("Set — changing the setup needs the password. The lock is at the bottom left.");
    static inline const QString notSetText = QStringLiteral("Not set — anyone can change the setup.");

    AdminPasswordSection(AdminLock &lock, bool isRemoteStation, QWidget *parent = nullptr);

    void showPasswordSheet(AdminPasswordSheet::Mode mode);
    void confirmRemovePassword();
    void askToSetPassword();

    QLabel *stateText() const { return text_; }
    QPushButton *setButton() const { return set_; }
    QPushButton *changeButton() const { return change_; }
    QPushButton *removeButton() const { return remove_; }
    QDialog *passwordSheet() const { return sheet_; }
    std::optional<AdminPasswordSheet::Mode> passwordSheetMode() const { return mode_; }
    QMessageBox *removalDialog() const { return removal_; }
    // The removal dialog's message for the role.
    static QString removalMessage(bool isRemoteStation);

private:
    void refresh();

    AdminLock &lock_;
    bool isRemoteStation_;
    QLabel *text_;
    QPushButton *set_;
    QPushButton *change_;
    QPushButton *remove_;
    QPointer<QDialog> sheet_;
    std::optional<AdminPasswordSheet::Mode> mode_;
    QPointer<QMessageBox> removal_;
};
