#pragma once

#include "Platform/OperationResult.h"
#include "RemoteStation/StationRole.h"

#include <memory>

class DefaultsStorage;
class UserDefaults;

// Writes the role under "stationRole" and reads it back from the stored domain itself, so that a
// role change is only reported as done once the new role will really be there at the next start.
class StationRoleStore {
public:
    // `storage` is a second reader of the same stored domain as `defaults`.
    StationRoleStore(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<DefaultsStorage> storage);

    // Fails with the reason when the stored value does not read back as the role.
    OperationResult write(StationRole role);

private:
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<DefaultsStorage> storage_;
};
