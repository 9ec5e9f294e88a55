#pragma once

#include <QString>

namespace TrevantaKit {

// Puts a finished download in place of the local file, atomically as a rename does, without making
// the download wait while the file system frees the old copy's blocks (on ext4 that happens inside
// the rename, about half a second per gigabyte). A large old copy is first given a second name,
// private to us, in the same folder; after the rename that name is all that holds the old copy, and
// a background thread removes it. Names of copies left behind by a process that died in between are
// removed by the next download into the folder: only regular files of ours whose name has the exact
// pattern, each checked again just before it goes.
namespace LocalReplacement {

// How the second names start; 32 lower-case hexadecimal digits follow, nothing else.
inline constexpr char retiredPrefix[] = ".kestrune-old-";

// Hands the second names left in the folder of localFile by an earlier process to the background
// thread, once per folder in a process.
void sweepLeftovers(const QString &localFile);
// Renames partial to localFile. Throws TransferError::localWriteFailed when the rename fails; the
// partial file is removed then and the old copy stays as it was.
void putInPlace(const QString &partial, const QString &localFile);
// Waits up to milliseconds until the background thread has removed every name handed to it; true
// when it has.
bool waitUntilRetired(int milliseconds);

} // namespace LocalReplacement

} // namespace TrevantaKit
