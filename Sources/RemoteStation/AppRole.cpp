/*
 * Settles which role the process runs as and records that decision. The two atStart overloads only
 * compute a LaunchState from the stored value and the existing setup; they write nothing.
 * resolveAtLaunch then takes that state, stores a role where none was understood, and logs the
 * outcome. The state must therefore come from atStart before resolveAtLaunch runs, since the
 * latter relies on its launchRole and launchRoleNeedsSaving.
 */
#include "RemoteStation/AppRole.h"

#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

// Returns a reference to one object made at the first call, so a change made through it is seen by
// later callers.
AppRole::LaunchState &AppRole::shared() {
    static LaunchState state;
    return state;
}

// Text that names no role is treated like no text: with an existing setup it gives a Backup
// Station still to be saved, without one the role stays absent.
AppRole::LaunchState AppRole::atStart(const std::optional<QString> &storedRole, bool hasExistingSetup) {
    LaunchState state;
    const std::optional<StationRole> stored =
        storedRole ? StationRoles::fromRawValue(*storedRole) : std::nullopt;
    if (stored) {
        state.launchRole = stored;
    } else if (hasExistingSetup) {
        state.launchRole = StationRole::backupStation;
        state.launchRoleNeedsSaving = true;
    }
    // Compares the stored role, not the launch role, so an inferred role never sets this.
    state.hasRemoteStationModel = stored == StationRole::remoteStation;
    return state;
}

AppRole::LaunchState AppRole::atStart(const UserDefaults &defaults, bool hasExistingSetup) {
    const QVariant stored = defaults.object(StationRoles::defaultsKey);
    // Only a stored text can name a role.
    const std::optional<QString> text =
        stored.typeId() == QMetaType::QString ? std::optional<QString>(stored.toString()) : std::nullopt;
    return atStart(text, hasExistingSetup);
}

StationRole AppRole::currentRole(const LaunchState &state) {
    return state.launchRole.value_or(StationRole::backupStation);
}

bool AppRole::showsRemoteStation(const LaunchState &state) {
    return state.launchRole == StationRole::remoteStation && state.hasRemoteStationModel;
}

void AppRole::resolveAtLaunch(LaunchState &state, UserDefaults &defaults,
                              const std::function<void()> &applyFirstStartDefaults, bool isFirstStart) {
    const QString category = QStringLiteral("app");
    // A value someone stored that names no role is said so, before the line that says what this
    // start takes instead.
    const QVariant stored = defaults.object(StationRoles::defaultsKey);
    // An invalid variant means nothing is stored, which is normal on a new computer and no error.
    const bool understood = !stored.isValid() || (stored.typeId() == QMetaType::QString &&
                                                  StationRoles::fromRawValue(stored.toString()));
    if (!understood) {
        const QString text =
            stored.typeId() == QMetaType::QString
                ? QLatin1Char('"') + LogEscape::escaped(stored.toString()) + QLatin1Char('"')
                : QStringLiteral("a value of type ") + QString::fromLatin1(stored.typeName());
        Log::shared().error(category,
                            QStringLiteral("role: the stored stationRole %1 is not understood (it takes "
                                           "backupStation or remoteStation)")
                                .arg(text));
    }
    // An inferred role is written over whatever was stored, and clearing the flag keeps a second
    // call from saving it again. First-start defaults are not applied here, as this computer is
    // already set up.
    if (state.launchRole && state.launchRoleNeedsSaving) {
        defaults.set(StationRoles::defaultsKey, StationRoles::rawValue(*state.launchRole));
        state.launchRoleNeedsSaving = false;
        Log::shared().info(category, QStringLiteral("role: ") + StationRoles::displayName(*state.launchRole) +
                                         QStringLiteral(" (existing setup, not asked)"));
        return;
    }
    if (!state.launchRole) {
        defaults.set(StationRoles::defaultsKey, StationRoles::rawValue(StationRole::backupStation));
        state.launchRole = StationRole::backupStation;
        Log::shared().info(
            category,
            QStringLiteral(
                "role: Backup Station (new computer — not asked, the role chooser is off for now)"));
        // Calling an empty std::function throws, so callers may pass none.
        if (applyFirstStartDefaults)
            applyFirstStartDefaults();
        return;
    }
    // Only a role that was already stored gets this far; the two branches above return after
    // handling an inferred or absent one.
    if (isFirstStart) {
        // A role stored before the very first start (the role command on a new computer) gets the
        // same first start as a role chosen here: without it a Remote Station would never open at
        // login.
        Log::shared().info(category, QStringLiteral("role: ") + StationRoles::displayName(*state.launchRole) +
                                         QStringLiteral(" (set before the first start)"));
        if (applyFirstStartDefaults)
            applyFirstStartDefaults();
        return;
    }
    Log::shared().info(category, QStringLiteral("role: ") + StationRoles::displayName(*state.launchRole));
}
