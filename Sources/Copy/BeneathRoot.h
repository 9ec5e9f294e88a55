#pragma once

#include "Copy/Fd.h"

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

// Paths below a folder held open (the source folder, the archive folder), resolved without ever following
// a symbolic link and without leaving that folder. A link where a folder or file should be is an error
// (ELOOP), never a way through, so whatever is swapped in below a root cannot steer the engine outside it.
namespace BeneathRoot {

// Opens `rel` (components joined by "/"; "" is the root itself) below `rootFd`. Returns a close-on-exec
// descriptor, or -1 with errno: ELOOP when a link is in the way (the last component included), ENOTDIR
// when a file stands where a folder should be, EXDEV for an absolute path or a ".." component.
int open(int rootFd, const std::string &rel, int flags, mode_t mode = 0);

// Opens the folder `rel` below `rootFd`, making the missing folders on the way. The paths (below the
// root) of the folders it made are appended to `created`, in the order made. Returns 0 or the errno of
// the step that failed, with `failedAt` set to the path of the component it failed at.
int openFolderCreating(int rootFd, const std::string &rel, Fd &out, std::vector<std::string> &created,
                       std::string &failedAt);

// Moves the entry `from` of `fromDir` to `to` of `toDir` without replacing any entry there; where the file
// system can't be asked to (FUSE disks), the name is first taken by an exclusive create, and the move
// replaces only that. 0 or the errno (EEXIST when an entry is there or came there meanwhile).
int moveNoReplace(int fromDir, const char *from, int toDir, const char *to);
// For tests: moves go the way of a disk that can't be asked not to replace, and `beforeMove` runs once
// the name is taken, just before the move.
void forceMoveFallback(bool force, std::function<void(int toDir, const char *to)> beforeMove = {});
bool moveFallbackForced();

// True while the kernel resolves below the root itself (openat2); false once it turned out not to have
// that call, or while a test asks for the chain of single-component opens.
bool kernelResolves();
void forceComponentChain(bool force);

} // namespace BeneathRoot
