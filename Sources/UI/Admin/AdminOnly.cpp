#include "UI/Admin/AdminOnly.h"

#include "Admin/AdminLock.h"

#include <QVBoxLayout>

AdminOnly::AdminOnly(QWidget *content, QWidget *parent) : AdminOnly(content, AdminLock::shared(), parent) {}

AdminOnly::AdminOnly(QWidget *content, AdminLock &lock, QWidget *parent)
    : QWidget(parent), content_(content), lock_(lock) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    connect(&lock_, &AdminLock::stateChanged, this, &AdminOnly::update);
    update();
}

void AdminOnly::update() {
    const bool locked = lock_.isLocked();
    // Disabling the frame disables everything inside it, without touching the content's own
    // enabled state, which its host may use for reasons of its own.
    setEnabled(!locked);
    setToolTip(locked ? lockedHelp : QString());
}
