/*
 * Gathers the platform's services and the caller's hooks into one shared environment, then
 * forwards the application shell's requests to the panel, the pop-out, the genie and the beacon.
 * The constructor installs the environment before it touches the genie and the pop-out, and
 * MenuBarPanelWindow reads it while being built. The panel is made on the first toggle and kept
 * for later ones. The panel and the panel-size window both take their content from makeContent.
 */
#include "UI/MenuBar/MenuBarShell.h"

#include "App/AppModel.h"
#include "App/AppShell.h"
#include "Monitor/QtDelayedCalls.h"
#include "Platform/DesktopWindowing.h"
#include "Platform/Platform.h"
#include "QuorLog/Log.h"
#include "UI/Common/ReduceMotion.h"
#include "UI/MenuBar/LaunchBeacon.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/MenuBarGenie.h"
#include "UI/MenuBar/MenuBarPanelWindow.h"
#include "UI/MenuBar/PanelFlights.h"
#include "UI/MenuBar/PopOutStatusView.h"
#include "UI/MenuBar/PopOutWindowController.h"
#include "UI/MenuBar/StatusPanel.h"
#include "UI/MenuBar/StatusPopOut.h"
#include "UI/Role/PanelRoot.h"

#include <QApplication>
#include <QSystemTrayIcon>

MenuBarShell::MenuBarShell(const Platform &platform, const AppRole::LaunchState &state, Hooks hooks,
                           QObject *parent)
    : QObject(parent), state_(state), hooks_(std::move(hooks)) {
    MenuBarEnvironment environment;
    environment.windowing = platform.windowing;
    environment.motion = platform.motionPreference;
    environment.defaults =
        platform.userDefaults ? platform.userDefaults(QStringLiteral("com.orlenza.Kestrune")) : nullptr;
    environment.delays = std::make_shared<QtDelayedCalls>();
    environment.notifier = platform.userNotifier;
    environment.clock = platform.clock;
    environment.revealer = platform.fileRevealer;
    // The initializer list has moved from the parameter, so the hooks are read from the member.
    environment.mainWindow = hooks_.mainWindow;
    environment.showFullWindow = hooks_.showFullWindow;
    environment.fullWindowRequested = hooks_.fullWindowRequested;
    environment.quit = hooks_.quit;
    environment.panelContent = [this](bool inPanel, QWidget *parent) { return makeContent(inPanel, parent); };
    // Becomes null when the shell is destroyed; the two callbacks below then return null or do
    // nothing.
    QPointer<MenuBarShell> self(this);
    environment.panelWindow = [self]() -> QWidget * { return self ? self->panel() : nullptr; };
    environment.clickStatusButton = [self] {
        // Only a tray icon on screen can be clicked.
        if (self && self->tray_ && self->tray_->isVisible())
            self->togglePanel(QPoint());
    };
    MenuBarEnvironment::install(std::move(environment));
    if (auto motion = platform.motionPreference)
        ReduceMotion::setProvider([motion] { return motion->reduceMotion(); });

    MenuBarGenie::shared().install();
    StatusPopOut::shared().controller().installPopBack();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MenuBarShell::quitting);
}

// The panel window has no parent, so it is deleted here; if it was never made, this deletes null,
// which does nothing. The empty environment comes last and replaces the one whose content factory
// captures this shell by raw pointer.
MenuBarShell::~MenuBarShell() {
    delete panel_.data();
    StatusPopOut::reset();
    MenuBarEnvironment::install({});
}

QWidget *MenuBarShell::makeContent(bool inPanel, QWidget *parent) const {
    PanelRoot::Contents contents;
    // The model is looked up when the factory is called, not when it is made. Without a model the
    // result is an empty widget instead of null.
    contents.backupStation = [](bool inPanel, QWidget *parent) -> QWidget * {
        AppModel *model = AppModel::current();
        if (!model)
            return new QWidget(parent);
        if (inPanel)
            return new StatusPanel(*model, parent);
        return new PopOutStatusView(*model, parent);
    };
    contents.remoteStation = hooks_.remoteStationContent;
    return new PanelRoot(state_, inPanel, contents, parent);
}

void MenuBarShell::attachTray(QSystemTrayIcon *tray) {
    tray_ = tray;
    // The provider holds the icon weakly and asks for its geometry on each call, so a hidden or
    // deleted icon gives no place. With null or other windowing the cast gives null and only tray_
    // is set.
    if (auto *windowing = dynamic_cast<DesktopWindowing *>(MenuBarEnvironment::shared().windowing.get())) {
        QPointer<QSystemTrayIcon> held(tray);
        windowing->setTrayGeometryProvider([held]() -> std::optional<QRect> {
            if (!held || !held->isVisible())
                return std::nullopt;
            return held->geometry();
        });
    }
}

// Null until the first togglePanel.
MenuBarPanelWindow *MenuBarShell::panel() const {
    return panel_;
}

// A null point stands for no known position: QPoint(), which equals (0, 0), goes on as nullopt,
// while (1200, 8) goes on as it is.
void MenuBarShell::togglePanel(const QPoint &click) {
    if (!panel_) {
        panel_ = new MenuBarPanelWindow([this](QWidget *parent) { return makeContent(true, parent); });
    }
    panel_->toggle(click.isNull() ? std::nullopt : std::optional<QPoint>(click));
}

void MenuBarShell::popOut() {
    StatusPopOut::shared().controller().popOut(nullptr);
}

QWidget *MenuBarShell::popOutWindow() const {
    return StatusPopOut::shared().controller().window();
}

void MenuBarShell::tuck(QWidget *fullWindow) {
    MenuBarGenie::shared().stow(fullWindow, 0);
}

bool MenuBarShell::reveal(QWidget *fullWindow) {
    return MenuBarGenie::shared().showGrowing(fullWindow);
}

void MenuBarShell::pointAtTray(Pointer pointer) {
    switch (pointer) {
    case Pointer::ring:
        LaunchBeacon::shared().show(false, 0);
        return;
    case Pointer::statusBubble:
        // On a Remote Station this passes false, which makes it the same call as the ring case.
        LaunchBeacon::shared().show(!AppRole::showsRemoteStation(state_), 0);
        return;
    case Pointer::panelPeek:
        PanelFlights::flyIn(0, AppShell::panelPeekHoldSeconds);
        return;
    }
}

void MenuBarShell::quitting() {
    MenuBarGenie::shared().setTerminating();
}
