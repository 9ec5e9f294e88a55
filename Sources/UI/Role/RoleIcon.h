#pragma once

#include "RemoteStation/StationRole.h"

#include <QIcon>

// The icon of a role's section, from the desktop's icon theme with a built-in fallback.
namespace RoleIcon {
QIcon icon(StationRole role);
} // namespace RoleIcon
