/*
 * Turns the state of an AdminLock into a padlock button and routes a click by that state. The
 * stateChanged signal leads to updateState, which redraws icon, tooltip and text from the lock
 * itself, so the widget keeps no copy of the state. Without a password a click opens a popup,
 * built on first use and reused later; its accepting button asks for the administrator check, and
 * a confirmed check opens a dialog with the password sheet. The answers to that check may come
 * after the widget is gone, so they go through a guarded pointer.
 */
#include "UI/Admin/AdminLockButton.h"

#include "UI/Admin/AdminCheckAlert.h"

#include "Admin/AdminLock.h"
#include "QuorLog/Log.h"
#include "UI/Admin/AdminPasswordSheet.h"
#include "UI/Admin/AdminStyle.h"
#include "UI/Common/Popover.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

AdminLockButton::AdminLockButton(bool showsText, std::function<void()> lockedAction, QWidget *parent)
    : AdminLockButton(showsText, std::move(lockedAction), AdminLock::shared(), parent) {}

// The lock is held by reference and must outlive this widget. Button and label are created before
// the first updateState, which uses both.
AdminLockButton::AdminLockButton(bool showsText, std::function<void()> lockedAction, AdminLock &lock,
                                 QWidget *parent)
    : QWidget(parent), showsText_(showsText), lockedAction_(std::move(lockedAction)), lock_(lock) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    button_ = new QToolButton(this);
    button_->setAutoRaise(true);
    // 24 pixels: the 16 pixel icon set in updateState plus 8 to spare, so the button keeps its
    // width when the symbol changes.
    button_->setFixedWidth(16 + 8);
    layout->addWidget(button_, 0, Qt::AlignVCenter);
    text_ = new QLabel(lockedText, this);
    text_->setTextFormat(Qt::PlainText);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    text_->setPalette(palette);
    layout->addWidget(text_, 0, Qt::AlignVCenter);

    connect(button_, &QToolButton::clicked, this, &AdminLockButton::clicked);
    connect(&lock_, &AdminLock::stateChanged, this, &AdminLockButton::updateState);
    updateState();
}

// Asks for the password first, so a lock without one gives "lock.open" and the filled open form is
// kept for a password that is set but unlocked.
QString AdminLockButton::symbolName() const {
    if (!lock_.hasPassword())
        return QStringLiteral("lock.open");
    return lock_.isUnlocked() ? QStringLiteral("lock.open.fill") : QStringLiteral("lock.fill");
}

// Reads the lock afresh and picks one of three cases: no password, unlocked, locked. The tests run
// in the same order as in symbolName; if one changes without the other, the "symbol" property
// disagrees with the icon.
void AdminLockButton::updateState() {
    AdminStyle::Symbol symbol = AdminStyle::Symbol::lockOpen;
    QString help;
    if (!lock_.hasPassword()) {
        help = QStringLiteral("No admin password — click to set one");
    } else if (lock_.isUnlocked()) {
        symbol = AdminStyle::Symbol::lockOpenFill;
        help = QStringLiteral("Click to lock — operators can then only watch and back up");
    } else {
        symbol = AdminStyle::Symbol::lockFill;
        help = QStringLiteral("Click the lock to make changes");
    }
    const QIcon icon = AdminStyle::icon(symbol);
    // Both branches set icon and text, so that a glyph from an earlier update does not stay beside
    // a new icon, or the other way round.
    if (icon.isNull()) {
        button_->setIcon(QIcon());
        button_->setText(AdminStyle::glyph(symbol));
    } else {
        button_->setIcon(icon);
        button_->setText(QString());
    }
    button_->setIconSize(QSize(16, 16));
    button_->setToolTip(help);
    button_->setProperty("symbol", symbolName());
    // Without showsText the label stays hidden but still exists, so textLabel has a widget to
    // return.
    text_->setVisible(showsText_ && lock_.isLocked());
}

void AdminLockButton::clicked() {
    if (!lock_.hasPassword())
        showOffer();
    else
        padlockClicked();
}

// Handles a padlock that has a password; clicked sends the other case to the offer. While locked
// it does not unlock by itself: it runs lockedAction_ or, when that is empty, raises the lock's
// showingUnlock flag. While open it locks at once, with no question.
void AdminLockButton::padlockClicked() {
    if (lock_.isLocked()) {
        if (lockedAction_)
            lockedAction_();
        else
            lock_.setShowingUnlock(true);
        return;
    }
    lock_.lock(QStringLiteral("lock clicked"));
}

// False before the first offer, when offer_ is still null, and again whenever the popup is hidden,
// since the frame is kept for the next click.
bool AdminLockButton::isOffering() const {
    return offer_ && offer_->isVisible();
}

// Called from showOffer while offer_ is null, so it runs once. The frame is a child of this widget
// and goes with it. A Qt::Popup also closes on a click outside, which presses neither button and
// so writes no log line.
void AdminLockButton::buildOffer() {
    offer_ = new QFrame(this, Qt::Popup);
    offer_->setObjectName(QStringLiteral("offerPopup"));
    offer_->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(offer_);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(
        AdminStyle::headline(QStringLiteral("Lock these settings?"), AdminStyle::Symbol::lock, offer_));
    auto *text = AdminStyle::secondaryText(
        QStringLiteral(
            "With an admin password, operators can watch the backups and click Backup Now, but can't "
            "change folders, rules or the schedule. Setting one needs an administrator."),
        offer_);
    text->setFixedWidth(300);
    layout->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *notNow = new QPushButton(QStringLiteral("Not Now"), offer_);
    notNow->setObjectName(QStringLiteral("notNowButton"));
    notNow->setAutoDefault(false);
    auto *setPassword = new QPushButton(QStringLiteral("Set Password…"), offer_);
    setPassword->setObjectName(QStringLiteral("setPasswordButton"));
    setPassword->setDefault(true);
    row->addWidget(notNow);
    row->addWidget(setPassword);
    layout->addLayout(row);

    // Escape answers "Not Now", with its log line.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), offer_);
    connect(escape, &QShortcut::activated, notNow, &QPushButton::click);
    // Return answers "Set Password…" (a popup has no default button of its own).
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *confirm = new QShortcut(QKeySequence(key), offer_);
        connect(confirm, &QShortcut::activated, setPassword, &QPushButton::click);
    }
    connect(notNow, &QPushButton::clicked, this, [this] {
        offer_->hide();
        Log::shared().info("settings", QStringLiteral("padlock: set admin password? — not now"));
    });
    connect(setPassword, &QPushButton::clicked, this, [this] {
        // Hidden before the check starts, because an open Qt popup grabs mouse and keyboard.
        offer_->hide();
        QPointer<AdminLockButton> guard(this);
        // A confirmation goes on to the password dialog; the second callback receives a reason and
        // shows it in an alert. Each tests the guard, as the button may be destroyed while the
        // check runs.
        lock_.confirmMacAdministrator(
            [guard] {
                if (guard)
                    guard->showPasswordSheet();
            },
            [guard](const QString &why) {
                if (guard)
                    AdminCheckAlert::show(guard, why);
            });
    });
}

void AdminLockButton::showOffer() {
    if (!offer_)
        buildOffer();
    // Gives the frame its final size before it is first placed.
    offer_->adjustSize();
    // Hangs below the padlock, its top edge at the button; above it where the screen's free area has
    // no room below (a window near a taskbar at the bottom). Placed again once shown, when its frame
    // is known.
    Popover::placeBeside(offer_, button_, Popover::ArrowEdge::top);
    offer_->show();
    Popover::placeBeside(offer_, button_, Popover::ArrowEdge::top);
}

// One dialog at a time: a call while passwordDialog_ is set does nothing. The dialog's parent is
// the top-level window, not this button, and it blocks that window only.
void AdminLockButton::showPasswordSheet() {
    if (passwordDialog_)
        return;
    passwordDialog_ = new QDialog(window());
    passwordDialog_->setAttribute(Qt::WA_DeleteOnClose);
    passwordDialog_->setWindowModality(Qt::WindowModal);
    passwordDialog_->setWindowTitle(AdminPasswordSheet::title(AdminPasswordSheet::Mode::set));
    auto *layout = new QVBoxLayout(passwordDialog_);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<QDialog> dialog(passwordDialog_);
    layout->addWidget(new AdminPasswordSheet(
        AdminPasswordSheet::Mode::set,
        [dialog] {
            if (dialog)
                dialog->close();
        },
        lock_, passwordDialog_));
    // Clears the raw pointer when the dialog is destroyed, not when it closes, so
    // isSettingPassword can stay true for a moment after closing. Without this the next confirmed
    // check would find a dangling pointer and open nothing.
    connect(passwordDialog_, &QObject::destroyed, this, [this] { passwordDialog_ = nullptr; });
    passwordDialog_->open();
}
