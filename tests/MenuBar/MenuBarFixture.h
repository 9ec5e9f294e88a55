#pragma once

#include "../App/AppModelFixture.h"

#include "Platform/FakeMotionPreference.h"
#include "Platform/FakeUserNotifier.h"
#include "Platform/FakeWindowing.h"
#include "UI/MenuBar/GhostWindow.h"
#include "UI/MenuBar/LaunchBeacon.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/MenuBarPanelWindow.h"
#include "UI/MenuBar/PopOutStatusView.h"
#include "UI/MenuBar/PopOutWindowController.h"
#include "UI/MenuBar/StatusPanel.h"
#include "UI/MenuBar/StatusPopOut.h"
#include "UI/MenuBar/WindowAnimation.h"
#include "UI/MenuBar/WindowGhost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

// A Backup Station model as in the application tests, and the menu-bar environment over fakes: a
// tray whose place the test sets, a motion preference, timers that run when the test moves time,
// a notifier, a plain full window, and the tray icon's panel window with the model's panel.
class MenuBarFixture : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        windowing = std::make_shared<FakeWindowing>();
        motion = std::make_shared<FakeMotionPreference>(false);
        beaconNotifier = std::make_shared<FakeUserNotifier>();
        fullWindow = new QWidget();
        fullWindow->setObjectName(QStringLiteral("main"));
        fullWindow->setWindowTitle(QStringLiteral("Kestrune full window"));
        // Smaller than the offscreen test screen (800×800), frame included.
        fullWindow->resize(760, 560);
        MenuBarEnvironment environment;
        environment.windowing = windowing;
        environment.motion = motion;
        environment.defaults = defaults;
        environment.delays = delays;
        environment.notifier = beaconNotifier;
        environment.clock = clock;
        environment.revealer = revealer;
        environment.mainWindow = [this](bool) -> QWidget * { return fullWindow; };
        environment.showFullWindow = [this] {
            ++fullWindowShows;
            fullWindow->show();
        };
        environment.fullWindowRequested = [this] { ++fullWindowRequests; };
        environment.quit = [this] { ++quitPresses; };
        environment.panelContent = [](bool inPanel, QWidget *parent) -> QWidget * {
            AppModel *model = AppModel::current();
            if (!model)
                return new QWidget(parent);
            if (inPanel)
                return new StatusPanel(*model, parent);
            return new PopOutStatusView(*model, parent);
        };
        environment.panelWindow = [this]() -> QWidget * { return panel; };
        environment.clickStatusButton = [this] {
            ++statusClicks;
            if (!trayShown)
                return;
            if (!panel)
                panel = new MenuBarPanelWindow(
                    [](QWidget *parent) { return MenuBarEnvironment::shared().panelContent(true, parent); });
            panel->toggle();
        };
        MenuBarEnvironment::install(environment);
    }

    void TearDown() override {
        StatusPopOut::reset();
        WindowGhost::dismissAll();
        delete panel.data();
        delete fullWindow.data();
        deliver();
        MenuBarEnvironment::install({});
        AppModelFixture::TearDown();
    }

    PopOutWindowController &controller() { return StatusPopOut::shared().controller(); }

    // Ends the launch beacon's windows; an animation still under way (a bubble fading in) would
    // outlive its windows and the test, so it is finished first.
    void closeBeaconWindows() {
        for (int round = 0; round < 8 && !WindowAnimation::running().isEmpty(); ++round) {
            const QList<WindowAnimation *> animations = WindowAnimation::running();
            for (WindowAnimation *animation : animations)
                animation->finish();
            deliver();
        }
        for (QWidget *window : LaunchBeacon::shared().windows())
            delete window;
    }

    // Runs events (and fake time in steps) until the condition holds; bounded.
    bool settle(const std::function<bool()> &condition, int limitMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > limitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return true;
    }
    void advance(int ms) {
        delays->advance(std::chrono::milliseconds(ms), [] { deliver(); });
        deliver();
    }

    std::shared_ptr<FakeWindowing> windowing;
    std::shared_ptr<FakeMotionPreference> motion;
    std::shared_ptr<FakeUserNotifier> beaconNotifier;
    QPointer<QWidget> fullWindow;
    QPointer<MenuBarPanelWindow> panel;
    bool trayShown = true;
    int statusClicks = 0;
    int fullWindowShows = 0;
    int fullWindowRequests = 0;
    int quitPresses = 0;
};
