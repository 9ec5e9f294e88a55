/*
 * Shows one line of state with the buttons that fit it, and runs the dialogs for setting, changing
 * and removing the admin password. The lock holds the truth: the dialogs work on it, and its
 * hasPasswordChanged signal leads back to refresh, which updates the text and the buttons. Setting
 * a password from its button goes through an administrator check before the sheet opens, while
 * changing and removing open their dialogs directly. Guarded pointers to the open dialogs keep
 * each kind to one at a time.
 */
#include "UI/MainWindow/AdminPasswordSection.h"

#include "UI/Admin/AdminCheckAlert.h"

#include "Admin/AdminLock.h"
#include "UI/Admin/AdminOnly.h"
#include "UI/Common/Tints.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AdminPasswordSection::AdminPasswordSection(AdminLock &lock, bool isRemoteStation, QWidget *parent)
    : SettingsSection(QStringLiteral("Admin Password"), QStringLiteral("lock"), std::nullopt, nullptr,
                      new QWidget, parent),
      lock_(lock), isRemoteStation_(isRemoteStation) {
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    text_ = new QLabel(row);
    text_->setTextFormat(Qt::PlainText);
    text_->setObjectName(QStringLiteral("adminPasswordState"));
    Tints::setSecondary(text_);
    line->addWidget(text_);
    line->addStretch(1);
    change_ = new QPushButton(QStringLiteral("Change Admin Password…"), row);
    remove_ = new QPushButton(QStringLiteral("Remove Admin Password…"), row);
    set_ = new QPushButton(QStringLiteral("Set Admin Password…"), row);
    for (QPushButton *button : {change_, remove_, set_}) {
        button->setAutoDefault(false);
        line->addWidget(button);
    }
    auto *gate = new AdminOnly(row, lock_);
    auto *column = new QVBoxLayout(sectionContent());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(gate);

    connect(change_, &QPushButton::clicked, this,
            [this] { showPasswordSheet(AdminPasswordSheet::Mode::change); });
    connect(remove_, &QPushButton::clicked, this, &AdminPasswordSection::confirmRemovePassword);
    connect(set_, &QPushButton::clicked, this, &AdminPasswordSection::askToSetPassword);
    // The card follows the lock's signal, not the end of its own dialogs, so a change made
    // elsewhere shows up too.
    connect(&lock_, &AdminLock::hasPasswordChanged, this, &AdminPasswordSection::refresh);
    refresh();
}

QString AdminPasswordSection::removalMessage(bool isRemoteStation) {
    return isRemoteStation
               ? QStringLiteral("Kestrune will no longer lock: anyone at this computer can change where it "
                                "sends, the folders and the schedule.")
               : QStringLiteral("Kestrune will no longer lock: anyone at this computer can change the "
                                "folders, rules and schedule.");
}

// All three buttons exist throughout; with a password Change and Remove show, without one only
// Set.
void AdminPasswordSection::refresh() {
    const bool has = lock_.hasPassword();
    text_->setText(has ? setText : notSetText);
    change_->setVisible(has);
    remove_->setVisible(has);
    set_->setVisible(!has);
}

void AdminPasswordSection::askToSetPassword() {
    // The check may answer after this section is gone, so both callbacks test a guarded pointer
    // first.
    QPointer<AdminPasswordSection> self(this);
    lock_.confirmMacAdministrator(
        [self] {
            if (self)
                self->showPasswordSheet(AdminPasswordSheet::Mode::set);
        },
        [self](const QString &why) {
            if (self)
                AdminCheckAlert::show(self, why);
        });
}

void AdminPasswordSection::showPasswordSheet(AdminPasswordSheet::Mode mode) {
    // sheet_ turns null by itself once the dialog is deleted, so this blocks a second sheet only
    // while one exists. The mode stays that of the sheet already open.
    if (sheet_)
        return;
    mode_ = mode;
    auto *dialog = new QDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(AdminPasswordSheet::title(mode));
    auto *layout = new QVBoxLayout(dialog);
    QPointer<QDialog> guarded(dialog);
    // The sheet's callback accepts the dialog; that emits finished, which clears mode_, and
    // deletes the dialog because of WA_DeleteOnClose.
    auto *sheet = new AdminPasswordSheet(
        mode,
        [guarded] {
            if (guarded)
                guarded->accept();
        },
        lock_, dialog);
    layout->addWidget(sheet);
    QPointer<AdminPasswordSection> self(this);
    connect(dialog, &QDialog::finished, this, [self] {
        if (self)
            self->mode_.reset();
    });
    sheet_ = dialog;
    dialog->open();
}

void AdminPasswordSection::confirmRemovePassword() {
    if (removal_)
        return;
    auto *box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Remove the admin password?"));
    box->setInformativeText(removalMessage(isRemoteStation_));
    QPushButton *remove = box->addButton(QStringLiteral("Remove Password"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Cancel is the default, so pressing Return does not remove the password by accident.
    box->setDefaultButton(QMessageBox::Cancel);
    AdminLock *lock = &lock_;
    // The box is the connection's context and only the lock is captured, so the answer works
    // without this section; the lock has to outlive the box.
    connect(box, &QMessageBox::buttonClicked, box, [lock, remove](QAbstractButton *button) {
        if (button == remove)
            lock->removePassword();
    });
    removal_ = box;
    box->open();
}
