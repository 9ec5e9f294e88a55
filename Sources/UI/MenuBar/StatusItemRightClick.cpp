/*
 * Turns the entries computed for the current model into actions of a QMenu, in their order, with
 * one switch case per kind of entry. The actions run after the function has returned, so those
 * that need the model carry a guarded pointer and test it when chosen. The full-window and Quit
 * actions go through MenuBarEnvironment and PanelActions instead.
 */
#include "UI/MenuBar/StatusItemRightClick.h"

#include "App/AppModel.h"
#include "App/MenuBar/StatusItemMenu.h"
#include "UI/Common/RevealFailedAlert.h"
#include "UI/MenuBar/ClosureMenuItem.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/PanelActions.h"
#include "UI/MenuBar/StatusIconPainter.h"

#include <QMenu>
#include <QPixmap>
#include <QPointer>

namespace StatusItemRightClick {

void makeStatusItemMenu(QMenu &menu) {
    AppModel *model = AppModel::current();
    if (!model)
        return;
    // A QPointer becomes null when the model is destroyed, so an action chosen after that does
    // nothing instead of using a dead object.
    QPointer<AppModel> live(model);
    using Kind = StatusItemMenuEntry::Kind;
    for (const StatusItemMenuEntry &entry : StatusItemMenu::entries(model)) {
        switch (entry.kind) {
        case Kind::separator:
            menu.addSeparator();
            break;
        case Kind::status: {
            QAction *status = menu.addAction(entry.title);
            // Disabled so that the status line reads as text and cannot be chosen.
            status->setEnabled(false);
            break;
        }
        case Kind::folder: {
            // Copied out because the closure outlives the loop's entry. The dereference relies on
            // every folder entry having its slot set.
            const SlotID id = *entry.slot;
            menu.addAction(new ClosureMenuItem(
                entry.title, QString(), entry.enabled,
                QIcon(QPixmap::fromImage(StatusIconPainter::statusDotImage(entry.dotStatus))),
                [live, id] {
                    // The alert appears only when the model is alive and reports that it could not
                    // show the folder. A slot without a local path gives the alert an empty
                    // string.
                    if (live && !live->revealInFinder(id))
                        RevealFailedAlert::show(nullptr,
                                                live->settings().slot(id).localPath().value_or(QString()));
                },
                &menu));
            break;
        }
        case Kind::backupNow:
            menu.addAction(new ClosureMenuItem(
                entry.title, QString(), entry.enabled, QIcon(),
                [live] {
                    if (live)
                        live->startRun(RunTrigger::manual);
                },
                &menu));
            break;
        case Kind::stopBackup:
            menu.addAction(new ClosureMenuItem(
                entry.title, QString(), entry.enabled, QIcon(),
                [live] {
                    if (live)
                        live->stop();
                },
                &menu));
            break;
        case Kind::showWindow:
            menu.addAction(new ClosureMenuItem(
                entry.title, QString(), entry.enabled, QIcon(),
                [] {
                    // Looked up when chosen, not when the menu is built, so the handler set at
                    // that moment is the one called.
                    const MenuBarEnvironment &environment = MenuBarEnvironment::shared();
                    if (environment.showFullWindow)
                        environment.showFullWindow();
                },
                &menu));
            break;
        case Kind::quit:
            menu.addAction(new ClosureMenuItem(
                entry.title, entry.shortcut, entry.enabled, QIcon(), [] { PanelActions::quit(); }, &menu));
            break;
        }
    }
}

} // namespace StatusItemRightClick
