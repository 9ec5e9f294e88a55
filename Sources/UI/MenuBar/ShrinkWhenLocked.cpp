/*
 * Folds a window into the small panel while the admin lock is closed. The lock's signal and the
 * window's show and activate events queue shrinkIfLocked for the next event loop turn. That method
 * checks the state again before it hands the window to StatusPopOut.
 */
#include "UI/MenuBar/ShrinkWhenLocked.h"

#include "Admin/AdminLock.h"
#include "UI/MenuBar/StatusPopOut.h"

#include <QDialog>
#include <QEvent>
#include <QTimer>

ShrinkWhenLocked *ShrinkWhenLocked::attach(QWidget *window) {
    if (!window)
        return nullptr;
    if (auto *existing = window->findChild<ShrinkWhenLocked *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new ShrinkWhenLocked(window);
}

ShrinkWhenLocked::ShrinkWhenLocked(QWidget *window) : QObject(window), window_(window) {
    window->installEventFilter(this);
    AdminLock &lock = AdminLock::shared();
    connect(&lock, &AdminLock::stateChanged, this, [this] { update(AdminLock::shared().isLocked()); });
    update(lock.isLocked());
    QTimer::singleShot(0, this, [this] { shrinkIfLocked(false); });
}

void ShrinkWhenLocked::update(bool locked) {
    const bool was = locked_;
    locked_ = locked;
    // Only the change from open to closed queues the animated shrink; a repeated signal with the
    // lock still closed does nothing.
    if (locked && !was)
        QTimer::singleShot(0, this, [this] { shrinkIfLocked(true); });
}

void ShrinkWhenLocked::shrinkIfLocked(bool animated) {
    // Between the queuing and this call the lock may have opened or the window been destroyed,
    // which leaves the QPointer null.
    if (!locked_ || !AdminLock::shared().isLocked() || !window_)
        return;
    if (!window_->isVisible() || window_->windowOpacity() <= 0 || qobject_cast<QDialog *>(window_))
        return;
    StatusPopOut::shared().shrinkToPanel(window_, animated, QStringLiteral("locked"));
}

bool ShrinkWhenLocked::eventFilter(QObject *watched, QEvent *event) {
    if (watched == window_ && (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)) {
        QTimer::singleShot(0, this, [this] { shrinkIfLocked(false); });
    }
    return QObject::eventFilter(watched, event);
}
