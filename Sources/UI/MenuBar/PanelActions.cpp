/*
 * Holds the shared button actions of the small windows, so that the panel and the panel-size
 * window log and act alike. Growing or opening a window is left to StatusPopOut.
 */
#include "UI/MenuBar/PanelActions.h"

#include "Admin/AdminLock.h"
#include "App/MenuBar/PanelTexts.h"
#include "App/NotificationCenter.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/StatusPopOut.h"

#include <QApplication>

namespace PanelActions {

// The log line gets the side shown before the flip: a flag of false becomes true, and false is
// logged.
void flipStatusFace(bool &showingStatus, const QString &place) {
    const bool was = showingStatus;
    showingStatus = !was;
    Log::shared().info(QStringLiteral("ui"), PanelTexts::flipLogLine(place, was));
}

void openSetUp(const QString &from) {
    Log::shared().info(QStringLiteral("ui"), PanelTexts::openSetUpLogLine(LogEscape::escaped(from),
                                                                          AdminLock::shared().isLocked()));
    // Posted before the growth starts, so the request for the Main tab is out before the full
    // window is asked for.
    NotificationCenter::defaultCenter().post(NotificationCenter::showMainTab);
    StatusPopOut::shared().growFromPanel();
}

void requestFullSize(bool fromPanel) {
    Log::shared().info(QStringLiteral("app"),
                       PanelTexts::fullSizeLogLine(fromPanel, AdminLock::shared().isLocked()));
    if (fromPanel)
        StatusPopOut::shared().growFromPanel();
    else
        StatusPopOut::shared().openFullWindow();
}

// The help text is fixed when the button is made, so a caller must ask for a new one after the
// lock changes; the click reads the lock afresh.
MenuBarPanel::HeaderButton fullSizeHeaderButton(bool inPanel) {
    return {PanelTexts::fullSizeSymbol, PanelTexts::fullSizeHelp(AdminLock::shared().isLocked()),
            [inPanel] { requestFullSize(inPanel); }};
}

void quit() {
    const auto &environment = MenuBarEnvironment::shared();
    if (environment.quit)
        environment.quit();
    else
        QApplication::quit();
}

} // namespace PanelActions
