/*
 * Makes the flush and unlink calls itself and, while recording is on, notes each successful one in
 * a single list that a mutex guards for all threads.
 */
#include "Copy/CopyTrace.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

#include <unistd.h>

namespace {
std::atomic<bool> active{false};
std::mutex lock;
std::vector<CopyTrace::Record> records;

void note(CopyTrace::Call call, const struct stat &st) {
    std::lock_guard guard(lock);
    records.push_back(CopyTrace::Record{call, st.st_dev, st.st_ino});
}
} // namespace

void CopyTrace::start() {
    std::lock_guard guard(lock);
    records.clear();
    active.store(true, std::memory_order_relaxed);
}

std::vector<CopyTrace::Record> CopyTrace::stop() {
    std::lock_guard guard(lock);
    active.store(false, std::memory_order_relaxed);
    return std::exchange(records, {});
}

bool CopyTrace::recording() {
    return active.load(std::memory_order_relaxed);
}

int CopyTrace::flush(Call call, int fd) {
    // A failure that left errno at 0 becomes EIO, since callers read 0 as success.
    if ((call == Call::fileSystemFlush ? ::syncfs(fd) : ::fsync(fd)) != 0)
        return errno == 0 ? EIO : errno;
    struct stat st {};
    if (recording() && ::fstat(fd, &st) == 0)
        note(call, st);
    return 0;
}

int CopyTrace::unlinkSource(int dirFd, const char *name, const struct stat &entry) {
    if (::unlinkat(dirFd, name, 0) != 0)
        return errno == 0 ? EIO : errno;
    // The name is gone by now, so device and inode come from the entry the caller passed in.
    if (recording())
        note(Call::sourceUnlink, entry);
    return 0;
}
