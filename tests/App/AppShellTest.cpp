// What the application shows at start, the first-start defaults and open at login.
#include "App/AppShell.h"
#include "App/OpenAtLogin.h"

#include "Platform/FakeLoginItem.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

using Show = AppShell::StartDecision::Show;

// Builds settings held in memory with just the given values. Keys left out count as never stored,
// which several tests below rely on.
std::shared_ptr<UserDefaults> makeDefaults(const QVariantMap &values) {
    auto defaults =
        std::make_shared<UserDefaults>("com.orlenza.Kestrune", std::make_shared<MemoryDefaultsStorage>());
    for (const auto &[key, value] : values.asKeyValueRange())
        defaults->set(key, value);
    return defaults;
}

TEST(AppShellTest, TheStartWindowComesFromItsSettingThenFromTheOlderOne) {
    // A known startWindow value wins. If it is missing or unknown, like "huge", the older
    // showWindowAtLaunch decides, and only a real boolean true there means the full window: the
    // text "yes" leaves the menu bar.
    const struct {
        QVariantMap values;
        AppShell::StartWindow expected;
    } cases[] = {
        {{}, AppShell::StartWindow::menuBar},
        {{{"showWindowAtLaunch", true}}, AppShell::StartWindow::full},
        {{{"showWindowAtLaunch", "yes"}}, AppShell::StartWindow::menuBar},
        {{{"startWindow", "small"}, {"showWindowAtLaunch", true}}, AppShell::StartWindow::small},
        {{{"startWindow", "full"}}, AppShell::StartWindow::full},
        {{{"startWindow", "huge"}, {"showWindowAtLaunch", true}}, AppShell::StartWindow::full},
        {{{"startWindow", "menuBar"}}, AppShell::StartWindow::menuBar},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppShell::currentStartWindow(*makeDefaults(c.values)), c.expected);
}

TEST(AppShellTest, TheStartDecision) {
    // A start by the schedule shows nothing whatever the setting says. A locked start keeps the
    // fullWindow decision, and only the log line tells that it will be the panel-size window. In a
    // remote session the status bubble gives way to the pulse, while the line goes on naming the
    // chosen style. An unknown style such as "odd" counts as the pulse.
    const struct {
        QVariantMap values;
        bool schedule;
        bool locked;
        bool remote;
        Show show;
        const char *line;
    } cases[] = {
        {{{"startWindow", "full"}},
         true,
         false,
         false,
         Show::nothing,
         "start shows: nothing — started by the daily schedule, kept quiet (setting: full-size window)"},
        {{{"startWindow", "full"}}, false, false, false, Show::fullWindow, "start shows: full-size window"},
        {{{"startWindow", "full"}},
         false,
         true,
         false,
         Show::fullWindow,
         "start shows: full-size window — locked, so the panel-size window"},
        {{{"startWindow", "small"}},
         false,
         false,
         false,
         Show::panelWindow,
         "start shows: panel-size window"},
        {{}, false, false, false, Show::pulse, "start shows: tray only (pulse icon)"},
        {{{"hiddenStartStyle", "status"}},
         false,
         false,
         false,
         Show::statusBubble,
         "start shows: tray only (status bubble)"},
        {{{"hiddenStartStyle", "status"}},
         false,
         false,
         true,
         Show::pulse,
         "start shows: tray only (status bubble)"},
        {{{"hiddenStartStyle", "none"}},
         false,
         false,
         false,
         Show::nothing,
         "start shows: tray only (no announcement)"},
        {{{"hiddenStartStyle", "odd"}},
         false,
         false,
         false,
         Show::pulse,
         "start shows: tray only (pulse icon)"},
    };
    for (const auto &c : cases) {
        const AppShell::StartDecision decision =
            AppShell::startDecision(*makeDefaults(c.values), c.schedule, c.locked, c.remote);
        EXPECT_EQ(decision.show, c.show) << c.line;
        EXPECT_EQ(decision.logLine, QString::fromUtf8(c.line));
    }
    // Kept out of the table because only the beginning of its log line is compared; the table
    // compares whole lines.
    const AppShell::StartDecision peek =
        AppShell::startDecision(*makeDefaults({{"hiddenStartStyle", "flyIn"}}), false, false, false);
    EXPECT_EQ(peek.show, Show::panelPeek);
    EXPECT_TRUE(peek.logLine.startsWith("start shows: tray only (panel peek 1"));
}

TEST(AppShellTest, TheDockLineSaysWhenTheSettingWasNeverChanged) {
    // The addition about the default depends on whether the key is stored, not on the value: the
    // entry is off here and nothing has been stored.
    EXPECT_EQ(AppShell::dockIconLine(false, *makeDefaults({})),
              "taskbar entry off (tray only) — the default, never changed");
    EXPECT_EQ(AppShell::dockIconLine(true, *makeDefaults({{"showInDock", true}})), "taskbar entry on");
    // A stored number 1 is not taken as true; the setting has to be a boolean.
    EXPECT_FALSE(AppShell::showsDockIcon(*makeDefaults({{"showInDock", 1}})));
}

TEST(AppShellTest, ANewComputerGetsThePanelWindowAndOpenAtLogin) {
    LogCapture logs;
    auto defaults = makeDefaults({});
    FakeLoginItem item;
    AppShell::applyFirstStartDefaults(*defaults, item);
    EXPECT_EQ(defaults->stringForKey("startWindow"), std::optional<QString>("small"));
    // The older key is written along with the new one, as an explicit false and not left missing.
    EXPECT_EQ(defaults->object("showWindowAtLaunch"), QVariant(false));
    // The taskbar setting is left unstored on purpose of this check: once it had a value,
    // dockIconLine() could no longer say that it was never changed.
    EXPECT_FALSE(defaults->hasStoredValue("showInDock"));
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    EXPECT_EQ(
        logs.messages(QStringLiteral("app")),
        (QStringList{"open at login on", "first start: factory defaults — open at login on, start shows "
                                         "panel-size window, taskbar entry off"}));

    // A chosen start window stays; a login item that cannot be registered is named.
    logs.clear();
    auto chosen = makeDefaults({{"startWindow", "full"}});
    FakeLoginItem broken;
    // Makes registering fail with this text, which has to turn up in the log.
    broken.setFailure("no autostart folder");
    AppShell::applyFirstStartDefaults(*chosen, broken);
    EXPECT_EQ(chosen->stringForKey("startWindow"), std::optional<QString>("full"));
    // The order matters: the summary points to "the line above", so the failure must be logged
    // directly before it. The summary also names the window that was chosen earlier, not the
    // factory one.
    EXPECT_EQ(
        logs.messages(QStringLiteral("app")),
        (QStringList{"open at login register failed: no autostart folder",
                     "first start: factory defaults — open at login NOT on (see the line above), start shows "
                     "full-size window, taskbar entry off"}));
}

TEST(AppShellTest, OpenAtLoginRegistersEvenWhenOnAndLogsEachOutcome) {
    LogCapture logs;
    FakeLoginItem item;
    item.setStatus(LoginItem::Status::enabled);
    OpenAtLogin::set(item, true);
    // The item was already enabled, and set() still registers it again instead of returning early.
    EXPECT_EQ(item.turnOnCalls(), 1);
    OpenAtLogin::set(item, false);
    EXPECT_FALSE(OpenAtLogin::isEnabled(item));
    item.setFailure("read-only");
    // The item is off by now, yet switching it off still goes through to the item. That is why
    // this third call can fail and leaves a line of its own.
    OpenAtLogin::set(item, false);
    EXPECT_EQ(
        logs.messages(QStringLiteral("app")),
        (QStringList{"open at login on", "open at login off", "open at login unregister failed: read-only"}));
}

} // namespace
