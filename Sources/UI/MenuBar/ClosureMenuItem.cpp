/*
 * Connects an action's triggered signal to a stored callback; run can also be called directly, and
 * an empty callback does nothing. An empty key equivalent leaves the action without a shortcut.
 */
#include "UI/MenuBar/ClosureMenuItem.h"

#include "UI/Common/PlainText.h"

ClosureMenuItem::ClosureMenuItem(const QString &title, const QString &keyEquivalent, bool enabled,
                                 const QIcon &image, std::function<void()> handler, QObject *parent)
    : QAction(image, PlainText::buttonText(title), parent), handler_(std::move(handler)) {
    if (!keyEquivalent.isEmpty())
        setShortcut(QKeySequence(keyEquivalent));
    setEnabled(enabled);
    connect(this, &QAction::triggered, this, &ClosureMenuItem::run);
}

void ClosureMenuItem::run() {
    if (handler_)
        handler_();
}
