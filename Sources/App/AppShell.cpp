/*
 * Turns stored settings into the decision of what a start shows, and into the wording that goes
 * with it. Settings come in through two helpers that check the stored type, so a value of the
 * wrong type reads like a missing one. currentStartWindow merges the string key with the older
 * Boolean, and both startDecision and the first-start log line build on its answer. Only
 * applyFirstStartDefaults writes settings; nothing is cached, so each call sees them as they are
 * at that moment.
 */
#include "App/AppShell.h"

#include "App/OpenAtLogin.h"
#include "Platform/LoginItem.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"

#include <QLocale>

namespace {
const QString kStartWindow = QStringLiteral("startWindow");
const QString kShowWindowAtLaunch = QStringLiteral("showWindowAtLaunch");
const QString kShowInDock = QStringLiteral("showInDock");
const QString kHiddenStartStyle = QStringLiteral("hiddenStartStyle");

// The type is checked first because QVariant converts freely: a stored number 1 or the string
// "true" would pass toBool, but reads false here.
bool storedBool(const UserDefaults &defaults, const QString &key) {
    const QVariant value = defaults.object(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// A value of another type gives a null string, which equals none of the words the callers compare
// with, so they end at their fallbacks.
QString storedString(const UserDefaults &defaults, const QString &key) {
    const QVariant value = defaults.object(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}
} // namespace

QString AppShell::rawValue(StartWindow window) {
    switch (window) {
    case StartWindow::full:
        return QStringLiteral("full");
    case StartWindow::small:
        return QStringLiteral("small");
    case StartWindow::menuBar:
        break;
    }
    // menuBar leaves the switch to end here. Without a default label the compiler can still warn
    // when a new enumerator is not handled.
    return QStringLiteral("menuBar");
}

QString AppShell::logText(StartWindow window) {
    switch (window) {
    case StartWindow::full:
        return QStringLiteral("full-size window");
    case StartWindow::small:
        return QStringLiteral("panel-size window");
    case StartWindow::menuBar:
        break;
    }
    return QStringLiteral("tray only");
}

bool AppShell::showWindowAtLaunch(const UserDefaults &defaults) {
    return storedBool(defaults, kShowWindowAtLaunch);
}

AppShell::StartWindow AppShell::currentStartWindow(const UserDefaults &defaults) {
    const QString stored = storedString(defaults, kStartWindow);
    // Comparing against rawValue keeps reading and writing on one spelling. The match is exact:
    // "Small" fits none of the three and goes on to the Boolean below.
    for (const StartWindow window : {StartWindow::full, StartWindow::small, StartWindow::menuBar}) {
        if (stored == rawValue(window))
            return window;
    }
    return showWindowAtLaunch(defaults) ? StartWindow::full : StartWindow::menuBar;
}

bool AppShell::showsDockIcon(const UserDefaults &defaults) {
    return storedBool(defaults, kShowInDock);
}

QString AppShell::dockIconLine(bool show, const UserDefaults &defaults) {
    QString line =
        show ? QStringLiteral("taskbar entry on") : QStringLiteral("taskbar entry off (tray only)");
    // Presence is asked apart from `show`: a stored false is a choice and gets no suffix.
    if (!defaults.hasStoredValue(kShowInDock))
        line += QStringLiteral(" — the default, never changed");
    return line;
}

QString AppShell::hiddenStartStyleText(const UserDefaults &defaults) {
    const QString style = storedString(defaults, kHiddenStartStyle);
    if (style == QLatin1String("status"))
        return QStringLiteral("status bubble");
    // The number follows the default locale, so 1.2 reads "1,2" under a German one.
    if (style == QLatin1String("flyIn"))
        return QStringLiteral("panel peek ") + QLocale().toString(panelPeekHoldSeconds) +
               QStringLiteral(" s");
    if (style == QLatin1String("none"))
        return QStringLiteral("no announcement");
    return QStringLiteral("pulse icon");
}

void AppShell::applyFirstStartDefaults(UserDefaults &defaults, LoginItem &loginItem) {
    // Any stored string counts as a choice and is left alone; a value of another type is
    // overwritten.
    const bool hasChoice =
        defaults.hasStoredValue(kStartWindow) && defaults.object(kStartWindow).typeId() == QMetaType::QString;
    if (!hasChoice) {
        defaults.set(kStartWindow, rawValue(StartWindow::small));
        defaults.set(kShowWindowAtLaunch, false);
    }
    if (!OpenAtLogin::isEnabled(loginItem))
        OpenAtLogin::set(loginItem, true);
    // Asked again after the attempt, so the log line reports the state that was reached, not the
    // one requested.
    const bool loginOn = OpenAtLogin::isEnabled(loginItem);
    Log::shared().info(QStringLiteral("app"),
                       QStringLiteral("first start: factory defaults — open at login ") +
                           (loginOn ? QStringLiteral("on") : QStringLiteral("NOT on (see the line above)")) +
                           QStringLiteral(", start shows ") + logText(currentStartWindow(defaults)) +
                           QStringLiteral(", taskbar entry ") +
                           (showsDockIcon(defaults) ? QStringLiteral("on") : QStringLiteral("off")));
}

AppShell::StartDecision AppShell::startDecision(const UserDefaults &defaults, bool scheduleStart, bool locked,
                                                bool isRemoteStation) {
    const StartWindow window = currentStartWindow(defaults);
    using Show = StartDecision::Show;
    // Tested before the window, so a scheduled start stays quiet under every setting; the log line
    // still names the setting that was passed over.
    if (scheduleStart)
        return {
            Show::nothing,
            QStringLiteral("start shows: nothing — started by the daily schedule, kept quiet (setting: ") +
                logText(window) + QLatin1Char(')')};
    switch (window) {
    case StartWindow::full:
        // `locked` changes only the log text. The decision stays fullWindow, so whoever carries it
        // out has to apply the lock.
        return {Show::fullWindow,
                QStringLiteral("start shows: full-size window") +
                    (locked ? QStringLiteral(" — locked, so the panel-size window") : QString())};
    case StartWindow::small:
        return {Show::panelWindow, QStringLiteral("start shows: panel-size window")};
    case StartWindow::menuBar:
        break;
    }
    const QString line =
        QStringLiteral("start shows: tray only (") + hiddenStartStyleText(defaults) + QLatin1Char(')');
    const QString style = storedString(defaults, kHiddenStartStyle);
    if (style == QLatin1String("none"))
        return {Show::nothing, line};
    if (style == QLatin1String("flyIn"))
        return {Show::panelPeek, line};
    if (style == QLatin1String("status") && !isRemoteStation)
        return {Show::statusBubble, line};
    return {Show::pulse, line};
}
