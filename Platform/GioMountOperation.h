#pragma once

#include "Platform/ShareMountService.h"

#include <QString>

#include <chrono>
#include <optional>

class MountLoginPrompt;

// Mounts a location through GIO's own mount operation, in this process, so that a login the server
// asks for reaches the person through the prompt, and the answer goes to GVfs without passing through
// a command line or a log. GVfs keeps a login the person chose to remember in the keyring, where it
// looks first at every later mount. Needs a session bus with GVfs on it.
namespace GioMountOperation {

// Blocks the calling thread (never the main thread); the time limit counts only the time the
// mount service takes, not the time the person spends reading the prompt. The mount point is the
// FUSE folder GVfs serves the share at, or empty when it serves none.
// `storedUser` is the name of the login the keyring keeps for the share, when it keeps one.
MountResult mount(const QString &url, MountLoginPrompt &prompt, std::chrono::milliseconds limit,
                  const std::optional<QString> &storedUser = std::nullopt);

} // namespace GioMountOperation
