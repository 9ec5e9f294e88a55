/*
 * Asks for the admin password in a window-modal dialog and offers a reset through an
 * administrator. When the lock signals a request, the slot made by presentOnRequest opens the
 * dialog, one at a time; accept and reject both pass through done, which turns the request off.
 * The stack holds the password page first and, after a confirmed administrator check, a page for
 * the new password. Three flags steer it: checking_ during the pause after a refusal, wrong_ for
 * the message, resetting_ once the reset has begun.
 */
#include "UI/Admin/AdminUnlockSheet.h"

#include "Admin/AdminLock.h"
#include "QuorLog/Log.h"
#include "UI/Admin/AdminPasswordSheet.h"
#include "UI/Admin/AdminStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Empties by itself when WA_DeleteOnClose deletes the dialog, so closing needs no extra step here.
QPointer<AdminUnlockSheet> &presentedSheet() {
    static QPointer<AdminUnlockSheet> sheet;
    return sheet;
}
} // namespace

AdminUnlockSheet::AdminUnlockSheet(QWidget *parent) : AdminUnlockSheet(AdminLock::shared(), parent) {}

void AdminUnlockSheet::presentOnRequest(QWidget *host) {
    presentOnRequest(host, AdminLock::shared());
}

// Only connects; nothing opens until the lock signals. The host is the connection's context, so
// the connection ends with it. With several hosts, the first visible one whose slot runs gets the
// dialog and the others find presentedSheet set.
void AdminUnlockSheet::presentOnRequest(QWidget *host, AdminLock &lock) {
    auto present = [host, &lock] {
        // The slot is not told which way the flag changed, so it reads the flag again and ignores
        // a request being turned off.
        if (!lock.showingUnlock() || presentedSheet() || !host->isVisible())
            return;
        auto *sheet = new AdminUnlockSheet(lock, host->window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        presentedSheet() = sheet;
        sheet->open();
    };
    QObject::connect(&lock, &AdminLock::showingUnlockChanged, host, present);
}

AdminUnlockSheet *AdminUnlockSheet::presented() {
    return presentedSheet();
}

AdminUnlockSheet::AdminUnlockSheet(AdminLock &lock, QWidget *parent) : QDialog(parent), lock_(lock) {
    setWindowTitle(QStringLiteral("Kestrune is locked"));
    setWindowModality(Qt::WindowModal);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    auto *page = new QWidget(stack_);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(
        AdminStyle::headline(QStringLiteral("Kestrune is locked"), AdminStyle::Symbol::lockFill, page));
    layout->addWidget(
        AdminStyle::secondaryText(QStringLiteral("Enter the admin password to change the setup."), page));

    password_ = new QLineEdit(page);
    password_->setObjectName(QStringLiteral("passwordField"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(QStringLiteral("Admin password"));
    password_->setFixedWidth(280);
    layout->addWidget(password_);

    wrongLabel_ = AdminStyle::problemText(page);
    wrongLabel_->setText(QStringLiteral("Wrong password."));
    layout->addWidget(wrongLabel_);

    auto *row = new QHBoxLayout;
    forgotButton_ = new QPushButton(QStringLiteral("Forgot?"), page);
    forgotButton_->setFlat(true);
    forgotButton_->setAutoDefault(false);
    forgotButton_->setCursor(Qt::PointingHandCursor);
    forgotButton_->setStyleSheet(
        QStringLiteral("color: palette(link); text-decoration: underline; border: none;"));
    forgotButton_->setToolTip(
        QStringLiteral("An administrator (name and password of an admin account on this "
                       "computer) can set a new one"));
    row->addWidget(forgotButton_);
    row->addStretch(1);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), page);
    cancelButton_->setAutoDefault(false);
    unlockButton_ = new QPushButton(QStringLiteral("Unlock"), page);
    unlockButton_->setDefault(true);
    row->addWidget(cancelButton_);
    row->addWidget(unlockButton_);
    layout->addLayout(row);
    stack_->addWidget(page);

    connect(password_, &QLineEdit::textChanged, this, &AdminUnlockSheet::updateState);
    connect(password_, &QLineEdit::returnPressed, this, &AdminUnlockSheet::attemptUnlock);
    connect(unlockButton_, &QPushButton::clicked, this, &AdminUnlockSheet::attemptUnlock);
    connect(forgotButton_, &QPushButton::clicked, this, &AdminUnlockSheet::askAdministratorToReset);
    connect(cancelButton_, &QPushButton::clicked, this, &AdminUnlockSheet::reject);
    updateState();
}

void AdminUnlockSheet::updateState() {
    // Unlock needs typed text and no running pause. The message follows wrong_ alone, so it stays
    // up while the user types again and goes when the next attempt is refused, to return after the
    // pause.
    unlockButton_->setEnabled(!password_->text().isEmpty() && !checking_);
    wrongLabel_->setVisible(wrong_);
}

void AdminUnlockSheet::attemptUnlock() {
    // Return can arrive both through returnPressed and through the default button; the first call
    // empties the field, so the second ends here.
    if (resetting_ || password_->text().isEmpty() || checking_)
        return;
    if (lock_.unlock(password_->text())) {
        password_->clear();
        accept();
        return;
    }
    // Set before the field is cleared, because clear sends textChanged and so runs updateState.
    // The refusal is shown only after refusalPauseMilliseconds, and no attempt is made until then.
    // The sheet is the timer's context, so deleting it drops the callback.
    checking_ = true;
    wrong_ = false;
    password_->clear();
    updateState();
    QTimer::singleShot(refusalPauseMilliseconds, this, [this] {
        checking_ = false;
        wrong_ = true;
        updateState();
    });
}

// The answer can come after the dialog is deleted, hence the guard. A refused check is logged even
// then and leaves the password page as it was; a second confirmation stops at resetting_.
void AdminUnlockSheet::askAdministratorToReset() {
    QPointer<AdminUnlockSheet> guard(this);
    lock_.askAdministrator(resetPrompt, [guard](bool confirmed) {
        if (!confirmed) {
            Log::shared().info("admin", QStringLiteral("Forgot?: administrator check cancelled or failed"));
            return;
        }
        if (!guard || guard->resetting_)
            return;
        // From here on attemptUnlock returns at once and reject no longer calls clearAfterUnlock.
        guard->resetting_ = true;
        guard->password_->clear();
        guard->resetSheet_ = new AdminPasswordSheet(
            AdminPasswordSheet::Mode::reset,
            [guard] {
                // Runs for a stored password and for Cancel on the reset page alike, so both close
                // the dialog as accepted.
                if (guard)
                    guard->accept();
            },
            guard->lock_, guard->stack_);
        guard->stack_->addWidget(guard->resetSheet_);
        guard->stack_->setCurrentWidget(guard->resetSheet_);
        guard->resetSheet_->firstField()->setFocus();
    });
}

void AdminUnlockSheet::done(int result) {
    // Turned off while the dialog is still up, so a slot of presentOnRequest that runs now sees a
    // false flag and opens nothing.
    lock_.setShowingUnlock(false);
    QDialog::done(result);
}

// Escape and the window's close button come here too, as QDialog turns both into reject.
// QDialog::reject then calls done, so clearAfterUnlock runs before the request is turned off.
void AdminUnlockSheet::reject() {
    if (!resetting_)
        lock_.clearAfterUnlock();
    QDialog::reject();
}
