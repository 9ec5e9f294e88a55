#pragma once

#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

// The calls that make a deletion safe, and a record of them in the order they returned successfully: the
// flushes of copies, of folders and of the archive's file system, and the removal of source files. Tests
// read the record to prove that every flush a deletion depends on really happened before it. Nothing is
// recorded unless started.
namespace CopyTrace {

enum class Call { fileFlush, folderFlush, fileSystemFlush, sourceUnlink };

struct Record {
    Call call;
    // What the call was made on.
    dev_t dev;
    ino_t ino;
};

// The calls themselves are made here, so that a record exists only for a call that was really made.
// A flush is fsync, or syncfs for `fileSystemFlush`. Each returns 0 or the errno.
int flush(Call call, int fd);
int unlinkSource(int dirFd, const char *name, const struct stat &entry);

void start();
// Stops recording and returns what was recorded.
std::vector<Record> stop();
bool recording();

} // namespace CopyTrace
