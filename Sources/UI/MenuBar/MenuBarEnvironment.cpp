/*
 * Holds the services the menu bar code depends on in one process-wide object that install can
 * replace. shared fills in a missing windowing or delay service on each call, while the other
 * services may stay null and have fallbacks in the methods here.
 */
#include "UI/MenuBar/MenuBarEnvironment.h"

#include "Monitor/QtDelayedCalls.h"
#include "Platform/Clock.h"
#include "Platform/DesktopWindowing.h"
#include "Platform/MotionPreference.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"

#include <chrono>

namespace {

// Kept apart from shared so that install can replace the contents without first creating the
// default services.
MenuBarEnvironment &storage() {
    static MenuBarEnvironment environment;
    return environment;
}

} // namespace

MenuBarEnvironment &MenuBarEnvironment::shared() {
    MenuBarEnvironment &environment = storage();
    if (!environment.windowing)
        environment.windowing = std::make_shared<DesktopWindowing>();
    if (!environment.delays)
        environment.delays = std::make_shared<QtDelayedCalls>();
    return environment;
}

void MenuBarEnvironment::install(MenuBarEnvironment environment) {
    // Assigned in place, so references from shared stay valid but see the new services from now
    // on.
    storage() = std::move(environment);
}

bool MenuBarEnvironment::reduceMotion() const {
    return motion && motion->reduceMotion();
}

QDateTime MenuBarEnvironment::now() const {
    // The fallback is in UTC.
    return clock ? clock->now() : QDateTime::currentDateTimeUtc();
}

bool MenuBarEnvironment::showHundredths() const {
    return defaults && defaults->boolForKey(QStringLiteral("showHundredths"));
}

bool MenuBarEnvironment::animationsAllowed() const {
    return !reduceMotion() && windowing && windowing->canAnimateWindows();
}

// Makes the same decision as animationsAllowed but logs the reason for a refusal; reduced motion
// is named first when both apply.
bool MenuBarEnvironment::animationsAllowedFor(const QString &what) const {
    if (reduceMotion()) {
        Log::shared().info(QStringLiteral("app"), what + QStringLiteral(": at once — Reduce Motion is on"));
        return false;
    }
    if (!windowing || !windowing->canAnimateWindows()) {
        Log::shared().info(QStringLiteral("app"),
                           what + QStringLiteral(": at once — this desktop cannot place or fade windows"));
        return false;
    }
    return true;
}

DelayedCalls &MenuBarEnvironment::delayedCalls() const {
    // An environment that did not come from shared may have no delay service, so the shared one
    // stands in.
    return delays ? *delays : *shared().delays;
}

void MenuBarEnvironment::after(int ms, QObject *context, std::function<void()> action) const {
    delayedCalls().after(std::chrono::milliseconds(ms), context, std::move(action));
}
