#pragma once

#include "RemoteStation/StationRole.h"

#include <QString>

#include <functional>
#include <optional>

class UserDefaults;

// The role this process runs as, settled once at start: a process keeps its role to the end, and
// a role change relaunches the application. Main thread only.
class AppRole {
public:
    struct LaunchState {
        // Absent while no role has been chosen yet (a new computer).
        std::optional<StationRole> launchRole;
        // The role was inferred from an existing setup and is not stored yet.
        bool launchRoleNeedsSaving = false;
        // The Remote Station's model exists (only when the stored role is a Remote Station).
        bool hasRemoteStationModel = false;

        bool operator==(const LaunchState &) const = default;
    };

    // The state of this process.
    static LaunchState &shared();

    // The state at start from the stored "stationRole" value and whether the freshly loaded backup
    // settings hold a configured folder.
    static LaunchState atStart(const std::optional<QString> &storedRole, bool hasExistingSetup);
    // Reads "stationRole" from the defaults.
    static LaunchState atStart(const UserDefaults &defaults, bool hasExistingSetup);

    // The role the rules work with: an absent launch role counts as a Backup Station.
    static StationRole currentRole(const LaunchState &state);
    // Whether the windows show the Remote Station's interface.
    static bool showsRemoteStation(const LaunchState &state);

    // At did-finish-launching: stores an inferred role, or makes a new computer a Backup Station
    // (and applies the first-start defaults), and logs the role; a stored value that names no role
    // is logged as not understood. `isFirstStart` (nothing was stored before this start but the
    // role, as the role command leaves a new computer) gives a stored role the first-start defaults.
    static void resolveAtLaunch(LaunchState &state, UserDefaults &defaults,
                                const std::function<void()> &applyFirstStartDefaults,
                                bool isFirstStart = false);
};
