#pragma once

#include "UI/Role/ConfirmRoleSheet.h"

#include <QGroupBox>
#include <QMessageBox>
#include <QPointer>

class QLabel;
class QPushButton;
class RoleChange;

// The "This Computer's Role" settings section: the current role with its description and the
// "Change Role…" button, the confirmation sheet and the "Can't change the role now" alert, all
// driven by a RoleChange.
class ChangeRoleSection : public QGroupBox {
    Q_OBJECT
public:
    explicit ChangeRoleSection(RoleChange &change, QWidget *parent = nullptr);

    QPushButton *changeButton() const { return changeButton_; }
    QString roleName() const;
    QString roleDescription() const;
    // The sheet or alert while it is up.
    ConfirmRoleSheet *sheet() const { return sheet_; }
    QMessageBox *alert() const { return alert_; }

private:
    void showSheet();
    void showAlert();

    RoleChange &change_;
    QLabel *icon_ = nullptr;
    QLabel *name_ = nullptr;
    QLabel *description_ = nullptr;
    QPushButton *changeButton_ = nullptr;
    QPointer<ConfirmRoleSheet> sheet_;
    QPointer<QMessageBox> alert_;
};
