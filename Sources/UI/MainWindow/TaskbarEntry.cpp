/*
 * Keeps one process-wide flag for whether the main windows skip the taskbar, and pushes it onto
 * live windows. Each call to apply stores the choice and logs it, but the windows are touched only
 * when the choice differs from the stored one.
 */
#include "UI/MainWindow/TaskbarEntry.h"

#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace TaskbarEntry {

namespace {
bool &hidden() {
    static bool value = false;
    return value;
}
} // namespace

bool isHidden() {
    return hidden();
}

void apply(bool show, const UserDefaults *defaults) {
    // The flag holds the opposite of `show`, so equality means a change: at the start hidden is
    // false, so apply(false) changes it and apply(true) only logs.
    const bool changed = hidden() == show;
    hidden() = !show;
    QString line = show ? QStringLiteral("Dock icon on") : QStringLiteral("Dock icon off (menu bar only)");
    if (defaults && !defaults->hasStoredValue(QStringLiteral("showInDock")))
        line += QStringLiteral(" — the default, never changed");
    Log::shared().info(QStringLiteral("app"), line);
    if (!changed)
        return;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->objectName().startsWith(QLatin1String("main")))
            continue;
        // Read before the flag changes, because setWindowFlag hides a visible window and the
        // answer would then be false.
        const bool visible = window->isVisible();
        // A utility window stays out of the taskbar; changing the flag re-creates the window.
        window->setWindowFlag(Qt::Tool, !show);
        if (visible) {
            QPointer<QWidget> guarded(window);
            // The window is the timer's context, so deleting it within the 100 ms cancels the
            // call.
            QTimer::singleShot(100, window, [guarded] {
                if (guarded) {
                    guarded->show();
                    guarded->raise();
                    guarded->activateWindow();
                }
            });
        }
    }
}

} // namespace TaskbarEntry
