#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AdminPasswordStore;
class Clock;
class LoginItem;
class ScheduledJobs;
class UserDefaults;
struct Platform;

// Returning the application to the state of a machine it never ran on, in two halves: what lives
// outside the user defaults goes at once (open at login, the daily schedule, the admin password,
// the run history) and a marker is written; at the next launch, before anything reads a setting,
// the marker has the whole defaults domain removed. Backups, logs and the SSH key stay.

// What the immediate half did: the problems to show, in step order, and whether the settings are
// scheduled for clearing.
struct FactoryResetOutcome {
    QStringList problems;
    bool markerWritten = false;
};

// The services the immediate half removes things through.
struct FactoryResetServices {
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<ScheduledJobs> scheduledJobs;
    // The keyring store of the admin password (a store of its own, not the lock's).
    std::shared_ptr<AdminPasswordStore> passwordStore;
    std::shared_ptr<Clock> clock;

    static FactoryResetServices fromPlatform(const Platform &platform);
};

// ~/Library/Application Support/Kestrune/factory-reset-pending
QString factoryResetMarkerPath();
// The daily schedule's job label and its property list under ~/Library/LaunchAgents.
QString dailyScheduleLabel();
QString dailySchedulePlistPath();

// The immediate half. Every step runs even when an earlier one failed; each failure is logged
// and adds its sentence. Main thread.
FactoryResetOutcome performFactoryReset(const FactoryResetServices &services);

// The half at the next launch: when the marker exists, removes every key of `defaults` (the
// application's own domain), sets "importedFromVellomar" so the one-time import does not run,
// and deletes the marker. A marker that cannot be deleted is renamed aside so the settings are
// not cleared again at every launch. Runs before logging is set up: what it has to say waits
// for logFactoryResetOutcome().
void completePendingFactoryReset(UserDefaults &defaults);
// The same on the application's standard defaults domain.
void completePendingFactoryReset();

// The number of keys the removed domain held, when a reset was completed at this launch.
std::optional<qint64> completedFactoryResetKeyCount();

// Logs what completePendingFactoryReset() did, once logging is set up. `legacySuite` is the older
// application's defaults domain (null when it cannot be opened): when it holds folders, the log
// says they were not imported.
void logFactoryResetOutcome(UserDefaults *legacySuite);

// Forgets what the last completePendingFactoryReset() did (tests run several launches in one process).
void resetFactoryResetLaunchState();
