/*
 * Puts one action at a time through the event loop and reports how the application differs
 * afterwards: its visible windows, texts, log entries and service calls. run() does the work: it
 * takes the snapshots, has a timer read and close what pops up meanwhile, then turns the
 * differences into an Outcome. press() wraps it for one button, and pressAll() feeds press() with
 * the buttons found below a widget. Both share pressed_, so one ActionSweep remembers its presses
 * from one pressAll() call to the next.
 */
#include "ActionSweep.h"

#include "EventLoopWait.h"
#include "LogCapture.h"
#include "WidgetTree.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QSet>
#include <QTimer>

#include <memory>

namespace {

// Tooltips are left out, so one that comes or goes between two snapshots counts neither as a
// window nor as changed text.
QList<QWidget *> visibleTopLevels() {
    QList<QWidget *> out;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowType() != Qt::ToolTip)
            out << window;
    }
    return out;
}

QString windowName(QWidget *window) {
    if (!window->windowTitle().isEmpty())
        return window->windowTitle();
    if (!window->objectName().isEmpty())
        return window->objectName();
    return QString::fromLatin1(window->metaObject()->className());
}

// run() compares this as one string, so a window that comes or goes with texts of its own also
// counts as changed texts.
QString allTexts() {
    QStringList texts;
    for (QWidget *window : visibleTopLevels())
        texts << WidgetTree::visibleTexts(window);
    return texts.join(QLatin1Char('\n'));
}

} // namespace

// Empty fields leave no label, so a modal "Save" with changed texts reads "name → modal: Save;
// texts changed". NOTHING stands exactly when didSomething() is false. expectOutcomes() searches
// this string, so a changed label can fail its rows.
QString ActionSweep::Outcome::describe() const {
    QStringList parts;
    if (!windowsShown.isEmpty())
        parts << QStringLiteral("window shown: ") + windowsShown.join(QStringLiteral(", "));
    if (!windowsHidden.isEmpty())
        parts << QStringLiteral("window hidden: ") + windowsHidden.join(QStringLiteral(", "));
    if (!modals.isEmpty())
        parts << QStringLiteral("modal: ") + modals.join(QStringLiteral(", "));
    if (!menus.isEmpty())
        parts << QStringLiteral("menu: ") + menus.join(QStringLiteral(" | "));
    if (!logLines.isEmpty())
        parts << QStringLiteral("log: ") + logLines.join(QStringLiteral(" / "));
    if (!serviceCalls.isEmpty())
        parts << QStringLiteral("asked: ") + serviceCalls.join(QStringLiteral(", "));
    if (textsChanged)
        parts << QStringLiteral("texts changed");
    return action + QStringLiteral(" → ") +
           (parts.isEmpty() ? QStringLiteral("NOTHING") : parts.join(QStringLiteral("; ")));
}

// The quotes are there even when the text is empty, as in: panelSize "" [tip]. expectOutcomes()
// relies on the space and quote after the first part to tell where that name ends.
QString ActionSweep::nameOf(QAbstractButton *button) {
    QString name = button->objectName().isEmpty() ? QString::fromLatin1(button->metaObject()->className())
                                                  : button->objectName();
    name += QStringLiteral(" \"") + WidgetTree::textOf(button) + QLatin1Char('"');
    if (const QString tip = WidgetTree::shownToolTip(button); !tip.isEmpty())
        name += QStringLiteral(" [") + tip + QLatin1Char(']');
    return name;
}

// Snapshots come first, then the action, then the closing of what it opened, and the comparison
// last. whileOpen can run several times for one action, as each modal found calls it.
ActionSweep::Outcome ActionSweep::run(const QString &name, const std::function<void()> &act,
                                      const std::function<void(QWidget *)> &whileOpen) {
    Outcome outcome;
    outcome.action = name;
    const QList<QWidget *> before = visibleTopLevels();
    QSet<QWidget *> beforeSet(before.cbegin(), before.cend());
    // A count is enough to find the new entries later, provided the log is not cleared while the
    // action runs.
    const qsizetype logsBefore = logs_.entries().size();
    const QString textsBefore = allTexts();
    const QStringList callsBefore = serviceCalls_ ? serviceCalls_() : QStringList();

    // The timer holds its own copy of the action and the flag: an action still inside a loop of its
    // own when the wait gives up finds both alive.
    const auto returned = std::make_shared<bool>(false);
    // Watches from inside whatever loop the action opens: reads and closes modals and menus.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&outcome, &whileOpen] {
        // A popup goes before a modal: a menu open over a dialog is closed on this tick and the
        // dialog is left for a later one.
        if (QWidget *popup = QApplication::activePopupWidget()) {
            QStringList items;
            if (auto *menu = qobject_cast<QMenu *>(popup)) {
                for (QAction *action : menu->actions()) {
                    if (!action->isSeparator())
                        items << action->text();
                }
            }
            outcome.menus << (items.isEmpty() ? windowName(popup) : items.join(QStringLiteral(", ")));
            popup->close();
            return;
        }
        if (QWidget *modal = QApplication::activeModalWidget()) {
            outcome.modals << windowName(modal);
            if (whileOpen)
                whileOpen(modal);
            // done() ends a dialog's exec() with Rejected, so the action waiting on it goes on as
            // if a person had cancelled.
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->done(QDialog::Rejected);
            else
                modal->close();
        }
    });
    watch.start(30);
    QTimer::singleShot(0, qApp, [act, returned] {
        act();
        *returned = true;
    });
    // The result is not checked: an action that outlasts the limit still gets an Outcome from what
    // was seen until then.
    EventLoopWait::until([returned] { return *returned; }, 15000);
    // Whatever the action opened without a loop of its own (a window-modal sheet) shows by now.
    EventLoopWait::until([] { return false; }, 60);
    // Closing one modal may bring up the next, so the watch gets more turns. Ten rounds at most,
    // or a window that refuses to close would hold the sweep forever.
    for (int round = 0;
         round < 10 && (QApplication::activeModalWidget() || QApplication::activePopupWidget()); ++round)
        EventLoopWait::settle(3);
    // Stopped before the loop below, which reads and closes dialogs itself; both at work could
    // report the same one twice.
    watch.stop();
    // Sheets that are modal to their window only never become the application's modal widget.
    for (QWidget *window : visibleTopLevels()) {
        // Goes by type and by being new, not by modality: a dialog that was open before the action
        // stays open.
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && !beforeSet.contains(window)) {
            outcome.modals << windowName(dialog);
            if (whileOpen)
                whileOpen(dialog);
            dialog->done(QDialog::Rejected);
        }
    }
    EventLoopWait::settle(3);

    const QList<QWidget *> after = visibleTopLevels();
    for (QWidget *window : after) {
        if (!beforeSet.contains(window) && !qobject_cast<QDialog *>(window) && !qobject_cast<QMenu *>(window))
            outcome.windowsShown << windowName(window);
    }
    for (QWidget *window : before) {
        if (!after.contains(window) && !qobject_cast<QDialog *>(window) && !qobject_cast<QMenu *>(window))
            outcome.windowsHidden << windowName(window);
    }
    const QList<LogEntry> entries = logs_.entries();
    // With 12 entries before and 14 now, entries 12 and 13 are reported.
    for (qsizetype i = logsBefore; i < entries.size(); ++i)
        outcome.logLines << entries.at(i).category + QLatin1Char('|') + entries.at(i).message;
    // Read after the dialogs are closed, so the texts of one that came and went do not count here.
    outcome.textsChanged = allTexts() != textsBefore;
    if (serviceCalls_)
        outcome.serviceCalls = serviceCalls_().mid(callsBefore.size());
    return outcome;
}

// Does not consult pressed_, so a direct call presses a button again; passing over earlier ones is
// up to pressAll(). The click may delete the button, hence the QPointer for whatever touches it
// later.
ActionSweep::Outcome ActionSweep::press(QAbstractButton *button,
                                        const std::function<void(QWidget *)> &whileOpen) {
    pressed_ << button;
    QPointer<QAbstractButton> held(button);
    const bool wasChecked = button->isChecked();
    Outcome outcome = run(
        nameOf(button),
        [held] {
            if (held)
                held->click();
        },
        whileOpen);
    // A switch shows its new state itself.
    outcome.textsChanged =
        outcome.textsChanged || (held && held->isCheckable() && held->isChecked() != wasChecked);
    return outcome;
}

// The list is fixed at the start: buttons that a press creates are not pressed in this call, and
// those it deletes turn null.
QList<ActionSweep::Outcome> ActionSweep::pressAll(QWidget *root,
                                                  const std::function<bool(QAbstractButton *)> &skip,
                                                  const std::function<void()> &prepare) {
    QList<Outcome> outcomes;
    QList<QPointer<QAbstractButton>> buttons;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        buttons << button;
    for (const QPointer<QAbstractButton> &button : buttons) {
        // Runs before the visibility check below, because it may be what brings the button back on
        // screen. It therefore also runs for buttons that skip then refuses.
        if (prepare && button && !pressed_.contains(button))
            prepare();
        // The pointer is tested again since prepare may have deleted the button. A button passed
        // over here does not enter pressed_, so a later call can still press it.
        if (!button || !button->isVisible() || !button->isEnabled() || pressed_.contains(button) ||
            (skip && skip(button)))
            continue;
        // The option already chosen among several: pressing it again changes nothing, by design.
        if (button->isCheckable() && button->autoExclusive() && button->isChecked())
            continue;
        outcomes << press(button);
    }
    return outcomes;
}
