#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class LogCapture;

// Presses buttons of the running application one at a time and notes what each did that a person
// would notice: a window that appeared or went, a modal dialog or sheet, a menu, a log line, a
// changed text. Modal dialogs and menus are closed by the sweep itself (it never waits on a person),
// after it read their titles.
class ActionSweep {
public:
    struct Outcome {
        QString action;
        QStringList windowsShown;
        QStringList windowsHidden;
        // Window titles (class names when untitled) of the modal dialogs and sheets that opened.
        QStringList modals;
        // The texts of the menus that popped up.
        QStringList menus;
        QStringList logLines;
        // What the services outside the application were asked (the file manager, the scheduler…).
        QStringList serviceCalls;
        bool textsChanged = false;
        // Anything a person would notice.
        bool didSomething() const {
            return !windowsShown.isEmpty() || !windowsHidden.isEmpty() || !modals.isEmpty() ||
                   !menus.isEmpty() || !logLines.isEmpty() || !serviceCalls.isEmpty() || textsChanged;
        }
        QString describe() const;
    };

    // `serviceCalls` lists every request the fake services have had so far.
    ActionSweep(LogCapture &logs, std::function<QStringList()> serviceCalls)
        : logs_(logs), serviceCalls_(std::move(serviceCalls)) {}

    // Runs `act` (a click, a menu item) from the event loop, so that a modal loop it opens never
    // blocks the test; `whileOpen` runs once a modal dialog is up, before it is closed.
    Outcome run(const QString &name, const std::function<void()> &act,
                const std::function<void(QWidget *modal)> &whileOpen = {});
    Outcome press(QAbstractButton *button, const std::function<void(QWidget *modal)> &whileOpen = {});

    // Presses every visible, enabled button under `root` that `skip` lets through, once each (a
    // button pressed before is not pressed again); `prepare` runs before each press (to bring back
    // the window and tab that an earlier press left). Returns what each did.
    QList<Outcome> pressAll(QWidget *root, const std::function<bool(QAbstractButton *)> &skip,
                            const std::function<void()> &prepare = {});

    // A name for a button: its object name path and its text.
    static QString nameOf(QAbstractButton *button);

private:
    LogCapture &logs_;
    std::function<QStringList()> serviceCalls_;
    QList<QPointer<QAbstractButton>> pressed_;
};
