#pragma once

#include "Copy/ConfirmedFile.h"
#include "Copy/CopyEngine.h"
#include "Copy/CopyError.h"
#include "Copy/Fd.h"
#include "Copy/ReplacedKeeper.h"
#include "Copy/Sha256.h"

#include <chrono>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

class SourceWatch;

// One file into the archive through a hidden, locked partial file beside its backup.
namespace FileCopy {

// Progress reports, ordinary and of bytes, come at most this often.
inline constexpr auto reportInterval = std::chrono::milliseconds(250);

struct Args {
    int srcDirFd;
    const char *srcName;
    int dstDirFd;
    const char *dstName;
    qint64 size;
    struct timespec mtime;
    struct timespec atime;
    mode_t mode;
    // The file as it was read just before: the copy is of that file or of none.
    const struct stat *expected;
    // Set to the file as it was opened, before its first byte was read: what the copy is of.
    ConfirmedFile *read;
    const CopyEngine::ByteProgress *progress;
    bool durable;
    // Network and user-space file systems report write-back failures at close.
    bool checkClose;
    // The backup was found under exactly this name: the copy replaces it. Otherwise the copy takes the
    // name only while no entry answers to it, so that on a disk that ignores letter case it never
    // replaces another name's file.
    bool replacesBackup;
    // Where the backup it replaces goes first (absent: replaced in place), its folder below the archive
    // folder, and what was kept, also when the copy fails afterwards and it could not go back.
    const ReplacedKeeper *keeper;
    const std::string *keptFolder;
    std::optional<ReplacedKeeper::Kept> *kept;
    // Marks the calls that wait on the source, so that the run can let go of a copy whose source stopped
    // answering; absent: nothing is marked.
    SourceWatch *watch = nullptr;
    // The source's disk by its own name (SourceRecord::fileSystemOf); set, the backup carries the record
    // of what its source was (needs `read`).
    const uint64_t *recordFileSystem = nullptr;
    // Set to the SHA-256 of the bytes as they were read from the source, hashed in the same pass that
    // writes them (the record carries it too); absent, the bytes may go by an in-kernel copy unseen.
    Sha256::Digest *sha256 = nullptr;
};

std::optional<CopyError> copyAt(const Args &args);

// The partial file's name for a backup's name: "." + name + ".kestrune-partial" where that fits in a
// name of NAME_MAX bytes, else "." + 32 hex digits of the name's SHA-256 + ".kestrune-partial", so that
// any name the disk takes has a partial it takes too. Either way one name's partial is always the same.
std::string partialNameOf(const std::string &name);
// The short form, taken also where a disk with a shorter limit refuses the long one.
std::string shortPartialNameOf(const std::string &name);

// Removes a partial file that no copy is writing (one whose copy ended with its disk pulled out, say); one
// that a copy holds is left alone. True when it was removed.
bool removeStalePartial(int dirFd, const char *partial);

// Creates every missing folder of `rel` below `baseFd` and opens the last one.
std::optional<CopyError> openFolderCreating(int baseFd, const std::string &rel, Fd &out);

} // namespace FileCopy
