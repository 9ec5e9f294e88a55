/*
 * Puts the lock, unlock and quit buttons into a caller's row and hands them back unconnected, so
 * the caller wires the clicks. Both lock buttons are made once and stay in the row; afterwards
 * showLockButtons only switches their visibility. Nothing here watches the lock, so that call has
 * to be repeated after each change of its state.
 */
#include "UI/Common/SmallWindowButtons.h"

#include "Admin/AdminLock.h"
#include "App/MenuBar/PanelTexts.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace SmallWindowButtons {

LockButtons addLockButtons(QHBoxLayout *row, QWidget *parent, const QString &lockHelp,
                           const QString &unlockHelp) {
    LockButtons buttons;
    buttons.lock = new QPushButton(parent);
    buttons.lock->setObjectName(QStringLiteral("lockButton"));
    Symbols::setButtonSymbol(buttons.lock, QStringLiteral("lock.open.fill"),
                             Tints::primary(parent->palette()));
    buttons.lock->setToolTip(lockHelp);
    // In a dialog a push button is auto-default unless told otherwise, and Enter could then press
    // it.
    buttons.lock->setAutoDefault(false);
    row->addWidget(buttons.lock);
    buttons.unlock = new QPushButton(QStringLiteral("Unlock…"), parent);
    buttons.unlock->setObjectName(QStringLiteral("unlockButton"));
    Symbols::setButtonSymbol(buttons.unlock, QStringLiteral("lock.fill"), Tints::primary(parent->palette()));
    buttons.unlock->setToolTip(unlockHelp);
    buttons.unlock->setAutoDefault(false);
    row->addWidget(buttons.unlock);
    return buttons;
}

void showLockButtons(const LockButtons &buttons, const AdminLock &lock) {
    // One value decides both buttons, so they are never shown together, and a value other than
    // these two hides both.
    const PanelTexts::LockElement element = PanelTexts::lockElement(lock.hasPassword(), lock.isUnlocked());
    buttons.lock->setVisible(element == PanelTexts::LockElement::lockNow);
    buttons.unlock->setVisible(element == PanelTexts::LockElement::unlock);
}

QPushButton *addQuitButton(QHBoxLayout *row, QWidget *parent) {
    auto *quit = new QPushButton(QStringLiteral("Quit"), parent);
    quit->setObjectName(QStringLiteral("quitButton"));
    quit->setAutoDefault(false);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    row->addWidget(quit);
    return quit;
}

} // namespace SmallWindowButtons
