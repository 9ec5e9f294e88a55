#pragma once

#include <QString>

class AdminLock;
class QHBoxLayout;
class QPushButton;
class QWidget;

// Buttons that the action rows of the small windows (the tray icon's panel and the panel-size
// window) of both station roles share. The rows connect the clicks to their own actions.
namespace SmallWindowButtons {

struct LockButtons {
    // A padlock that closes the lock ("lockButton").
    QPushButton *lock = nullptr;
    // "Unlock…", which leads to the password ("unlockButton").
    QPushButton *unlock = nullptr;
};

// Adds both lock buttons to `row`, each with its help text.
LockButtons addLockButtons(QHBoxLayout *row, QWidget *parent, const QString &lockHelp,
                           const QString &unlockHelp);
// The padlock shows while the setup is open and "Unlock…" while it is locked; neither shows
// without an admin password.
void showLockButtons(const LockButtons &buttons, const AdminLock &lock);
// "Quit" ("quitButton"), also on Ctrl+Q, added to `row`.
QPushButton *addQuitButton(QHBoxLayout *row, QWidget *parent);

} // namespace SmallWindowButtons
