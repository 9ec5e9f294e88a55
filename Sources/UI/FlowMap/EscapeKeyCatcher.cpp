#include "UI/FlowMap/EscapeKeyCatcher.h"

#include <QCoreApplication>
#include <QKeyEvent>

EscapeKeyCatcher::EscapeKeyCatcher(QObject *parent) : QObject(parent) {}

EscapeKeyCatcher::~EscapeKeyCatcher() {
    stop();
}

void EscapeKeyCatcher::setOnEscape(std::function<void()> onEscape) {
    onEscape_ = std::move(onEscape);
}

void EscapeKeyCatcher::setActive(bool active) {
    if (!active) {
        stop();
        return;
    }
    if (installed_ || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    installed_ = true;
}

void EscapeKeyCatcher::stop() {
    if (!installed_)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    installed_ = false;
}

bool EscapeKeyCatcher::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            if (event->type() == QEvent::ShortcutOverride) {
                // Claims the key, so no shortcut fires; the press that follows comes here.
                event->accept();
                return true;
            }
            // Swallowed at its first receiver, so it is never passed on to a parent (and here again).
            if (onEscape_)
                onEscape_();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
