#include "Copy/FileCopy.h"

#include "Copy/ArchiveMark.h"
#include "Copy/ArchiveNameLength.h"
#include "Copy/ArchiveNames.h"
#include "Copy/BeneathRoot.h"
#include "Copy/CopyFaults.h"
#include "Copy/CopyPaths.h"
#include "Copy/CopyTrace.h"
#include "Copy/SourceRecord.h"
#include "Copy/SourceWatch.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;
// Large enough that a big file needs few calls, small enough for a byte report about every 0.25 s.
constexpr size_t copyChunk = 64 * 1024 * 1024;
constexpr size_t fallbackBuffer = 1024 * 1024;

// The failure of a copy that the run let go of while its source did not answer; nothing more is done
// for it.
CopyError letGo() {
    CopyError error = CopyError::posix(ETIMEDOUT, false);
    error.description = QStringLiteral("the source stopped answering");
    return error;
}

// Writes `in` (from its current offset to its end) to `out`: in-kernel copy where the file systems allow
// it and the bytes need not be seen, plain reads and writes otherwise, each read hashed into `hash` (if
// any) before it is written. Each call that reads the source is marked on the watch, if any;
// the buffer read into is this call's own, so a call that returns after the run let go of it writes
// nothing that anyone else holds.
std::optional<CopyError> copyBytes(int in, int out, qint64 expected, const CopyEngine::ByteProgress &progress,
                                   const char *name, SourceWatch *watch, Sha256 *hash) {
    qint64 done = 0;
    // A full disk is told by which copy took the space: each failure carries how far it got.
    auto failed = [&done](CopyError error) {
        error.bytesWritten = done;
        return error;
    };
    bool kernelCopy = !hash;
    if (expected >= CopyEngine::largeFileBytes)
        ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Each worker's own room, kept from copy to copy.
    static thread_local std::vector<char> buffer;
    auto lastReport = SteadyClock::now();
    for (;;) {
        ssize_t n = 0;
        if (const int fault = CopyFaults::injected(CopyFaults::Step::write, name))
            return failed(CopyError::posix(fault, true));
        // Asking for one byte more than is left tells the end of the file without another call.
        const qint64 left = expected - done;
        const size_t want = left >= 0 && left < qint64(copyChunk) ? size_t(left) + 1 : copyChunk;
        if (kernelCopy) {
            if (watch && !watch->enter())
                return letGo();
            n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
            const int callError = errno;
            if (watch && !watch->leave())
                return letGo();
            errno = callError;
            if (n < 0) {
                const int err = errno;
                if (err == EINTR)
                    continue;
                if (err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS || err == EBADF ||
                    err == ETXTBSY) {
                    kernelCopy = false;
                    continue;
                }
                // Whether the read or the write side failed is not told apart here; a full disk shows
                // as ENOSPC, an unreadable source as EIO.
                return failed(
                    CopyError::posix(err, err == ENOSPC || err == EDQUOT || err == EROFS || err == EFBIG));
            }
            // Some file systems (FUSE, network) report nothing copied instead of refusing.
            if (n == 0 && done == 0 && expected > 0) {
                kernelCopy = false;
                continue;
            }
        } else {
            // A small photo needs no more room than itself and the byte that tells its end.
            if (buffer.size() < std::min<size_t>(size_t(std::max<qint64>(expected, 0)) + 1, fallbackBuffer))
                buffer.resize(size_t(std::clamp<qint64>(expected + 1, 1, qint64(fallbackBuffer))));
            const size_t room = left >= 0 && left < qint64(buffer.size()) ? size_t(left) + 1 : buffer.size();
            if (watch && !watch->enter())
                return letGo();
            n = ::read(in, buffer.data(), room);
            const int callError = errno;
            if (watch && !watch->leave())
                return letGo();
            errno = callError;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return failed(CopyError::posix(errno, false));
            }
            if (hash)
                hash->update(buffer.data(), size_t(n));
            ssize_t written = 0;
            CopyFaults::pause(CopyFaults::Pause::beforeDataWrite, name);
            const ArchiveMark mark(watch);
            while (written < n) {
                const ssize_t w = ::write(out, buffer.data() + written, static_cast<size_t>(n - written));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return failed(CopyError::posix(errno, true));
                }
                written += w;
                done += w;
            }
            // Short of what was asked at exactly the size: the end, without one more read.
            if (n > 0 && size_t(n) < room && done == expected)
                return std::nullopt;
        }
        if (n == 0)
            return std::nullopt;
        if (kernelCopy)
            done += n;
        if (kernelCopy && size_t(n) < want && done == expected)
            return std::nullopt;
        if (progress) {
            const auto now = SteadyClock::now();
            if (now - lastReport >= FileCopy::reportInterval) {
                lastReport = now;
                progress(done);
            }
        }
    }
}

// The copy's bytes, hashed as they are read where the caller asks for their digest (set once all are
// written).
std::optional<CopyError> copyAndHash(int in, int out, const FileCopy::Args &a) {
    // One hash per worker, started afresh for each copy (a copy that failed leaves some bytes in it).
    static thread_local Sha256 hash;
    if (a.sha256)
        hash.finish();
    if (auto error = copyBytes(in, out, a.size, a.progress ? *a.progress : CopyEngine::ByteProgress(),
                               a.dstName, a.watch, a.sha256 ? &hash : nullptr))
        return error;
    if (a.sha256)
        *a.sha256 = hash.finish();
    return std::nullopt;
}

// Takes the partial file's name for this copy. The exclusive create decides which copy owns the name;
// the owner then holds its lock for as long as it writes. Another copy that is writing the same partial
// holds that lock: that partial is left alone. A leftover without a lock is stale and is removed first.
// In the moment between another copy's create and its lock its partial looks stale too and may be
// removed here; that copy then finds its file unlinked before its rename (see copyAt) and gives up, so
// no lock shared between the copies is needed.
std::optional<CopyError> createPartial(int dstDirFd, const std::string &partial, mode_t mode, Fd &out) {
    if (const int fault = CopyFaults::injected(CopyFaults::Step::createPartial))
        return CopyError::posix(fault, true);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Fd fd(::openat(dstDirFd, partial.c_str(), flags, mode));
    if (!fd.valid() && errno == EEXIST) {
        Fd old(::openat(dstDirFd, partial.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (old.valid() && ::flock(old.get(), LOCK_EX | LOCK_NB) != 0) {
            CopyError error = CopyError::posix(EBUSY, false);
            error.description = QStringLiteral("another copy is writing %1").arg(CopyPaths::shown(partial));
            return error;
        }
        // Gone already (another copy took it for stale too): the name is free again.
        if (::unlinkat(dstDirFd, partial.c_str(), 0) != 0 && errno != ENOENT)
            return CopyError::posix(errno, true);
        fd = Fd(::openat(dstDirFd, partial.c_str(), flags, mode));
    }
    if (!fd.valid())
        return CopyError::posix(errno, true);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        // Someone outside this process holds it already; it is not ours to remove.
        return CopyError::posix(err == EWOULDBLOCK ? EBUSY : err, true);
    }
    out = std::move(fd);
    return std::nullopt;
}

// A create that fails although its folder is still there was refused for the name: exFAT answers a name
// with a character it cannot hold as a missing file, NTFS kept to Windows names as an invalid argument.
bool nameRefused(int dirFd, int error) {
    if (error != ENOENT && error != EINVAL && error != EILSEQ)
        return false;
    struct stat folder {};
    return ::fstat(dirFd, &folder) == 0 && S_ISDIR(folder.st_mode) && folder.st_nlink > 0;
}

// A name the disk refuses for its length, in words that give the length and the disk's limit.
CopyError nameTooLong(int dirFd, const char *name) {
    CopyError error = CopyError::posix(ENAMETOOLONG, true);
    if (const std::optional<QString> text = ArchiveNameLength::tooLongTextAt(dirFd, name))
        error.description = *text;
    return error;
}

// The final rename's failure; a disk that takes the partial's name may still refuse the file's own (NTFS
// kept to Windows names refuses "CON.jpg" and names ending in a dot or a space).
CopyError renameFailure(int dirFd, const std::string &partial, const char *name, int error) {
    if (error == ENAMETOOLONG)
        return nameTooLong(dirFd, name);
    CopyError copyError = CopyError::posix(error, true);
    struct stat st {};
    copyError.nameRefused =
        nameRefused(dirFd, error) && ::fstatat(dirFd, partial.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    return copyError;
}

// Takes the partial's name, in its short form where the disk refuses the long one for its length. A
// name that the disk refuses for its own length fails here, before any byte is copied.
std::optional<CopyError> createNamedPartial(const FileCopy::Args &a, std::string &partial, Fd &out) {
    std::optional<CopyError> error = createPartial(a.dstDirFd, partial, a.mode & 0777, out);
    // The long form is the name itself within the partial's; the short one is made only when needed.
    bool shortForm = partial.size() != 1 + std::strlen(a.dstName) + std::strlen(CopyEngine::partialSuffix);
    if (error && error->domain == CopyError::Domain::posix && error->code == ENAMETOOLONG && !shortForm) {
        partial = FileCopy::shortPartialNameOf(a.dstName);
        shortForm = true;
        error = createPartial(a.dstDirFd, partial, a.mode & 0777, out);
    }
    if (error) {
        error->nameRefused =
            error->domain == CopyError::Domain::posix && nameRefused(a.dstDirFd, error->code);
        return error;
    }
    struct stat st {};
    if (shortForm && ::fstatat(a.dstDirFd, a.dstName, &st, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENAMETOOLONG) {
        ::unlinkat(a.dstDirFd, partial.c_str(), 0);
        return nameTooLong(a.dstDirFd, a.dstName);
    }
    return std::nullopt;
}

// Whether the entry that answers to `name` in the folder really has that name; sets `twin` to the name
// it has when it is another's. Returns 0, or the errno of the listing.
int answersToOtherName(int dirFd, const std::string &name, bool &other, std::string &twin) {
    const std::optional<std::vector<std::string>> names = ArchiveNames::list(dirFd);
    if (!names)
        return errno == 0 ? EIO : errno;
    other = !ArchiveNames::holds(*names, name);
    if (other)
        twin = ArchiveNames::twinOf(*names, name);
    return 0;
}

// Closes the file as the copy is left, marked on the watch as a call on its side: closing a file asks its
// file system's driver too, and a disk's user-space driver answers before the call returns, so one that
// stopped answering holds the close as it holds a read or a write.
struct ClosedMarked {
    Fd &fd;
    SourceWatch *watch;
    SourceWatch::Side side;
    ~ClosedMarked() {
        const bool marked = watch && watch->enter(side);
        fd = Fd();
        if (marked)
            watch->leave();
    }
};

// Opens the file the caller has just seen, and makes sure it is still that file.
std::optional<CopyError> openSource(const FileCopy::Args &a, Fd &in) {
    // The caller has just seen a regular file here; not blocking keeps a fifo swapped in meanwhile from
    // holding the copy up.
    if (a.watch && !a.watch->enter())
        return letGo();
    const int opened =
        ::openat(a.srcDirFd, a.srcName, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int callError = errno;
    in = Fd(opened);
    if (a.watch && !a.watch->leave())
        return letGo();
    if (!in.valid())
        return CopyError::posix(callError, false);
    if (a.expected || a.read) {
        struct stat st {};
        if (a.watch && !a.watch->enter())
            return letGo();
        const int statResult = ::fstat(in.get(), &st);
        callError = errno;
        if (a.watch && !a.watch->leave())
            return letGo();
        if (statResult != 0)
            return CopyError::posix(callError, false);
        // Another file put in its place between the look and the open is not the one to back up.
        if (a.expected && (st.st_dev != a.expected->st_dev || st.st_ino != a.expected->st_ino)) {
            CopyError error = CopyError::posix(ESTALE, false);
            error.description = QStringLiteral("replaced by another file just before its copy");
            return error;
        }
        // Taken before the first byte: a write while the bytes are read moves its change time.
        if (a.read)
            *a.read = ConfirmedFile::of(st);
    }
    return std::nullopt;
}

} // namespace

std::string FileCopy::partialNameOf(const std::string &name) {
    const size_t suffix = std::strlen(CopyEngine::partialSuffix);
    if (1 + name.size() + suffix <= NAME_MAX)
        return std::string(".") + name + CopyEngine::partialSuffix;
    return shortPartialNameOf(name);
}

std::string FileCopy::shortPartialNameOf(const std::string &name) {
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(name.data(), qsizetype(name.size())),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(32);
    return std::string(".") + digest.toStdString() + CopyEngine::partialSuffix;
}

bool FileCopy::removeStalePartial(int dirFd, const char *partial) {
    Fd old(::openat(dirFd, partial, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // The lock tells a partial being written from a leftover, as when a copy takes the name.
    if (!old.valid() || ::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::flock(old.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    return ::unlinkat(dirFd, partial, 0) == 0;
}

std::optional<CopyError> FileCopy::openFolderCreating(int baseFd, const std::string &rel, Fd &out) {
    Fd current(::openat(baseFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid())
        return CopyError::posix(errno, true);
    size_t start = 0;
    while (start < rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        const std::string part = rel.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
            return CopyError::posix(errno, true);
        Fd next(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next.valid())
            return CopyError::posix(errno, true);
        current = std::move(next);
    }
    out = std::move(current);
    return std::nullopt;
}

std::optional<CopyError> FileCopy::copyAt(const Args &a) {
    Fd in;
    // The source file closes after the archive's, each closing marked on its side.
    const ClosedMarked sourceClosing{in, a.watch, SourceWatch::Side::source};
    if (auto error = openSource(a, in))
        return error;

    std::string partial = partialNameOf(a.dstName);
    Fd out;
    const ClosedMarked closing{out, a.watch, SourceWatch::Side::archive};
    {
        const ArchiveMark mark(a.watch);
        if (auto error = createNamedPartial(a, partial, out))
            return error;
    }

    // Our partial is removed only while it is still linked: once unlinked, the name belongs to another copy.
    // A copy that the run let go of removes nothing: its partial, no longer locked once closed, is a
    // leftover that the next walk clears.
    auto fail = [&](CopyError error) {
        if (a.watch && a.watch->abandoned())
            return error;
        const ArchiveMark mark(a.watch);
        struct stat st {};
        if (::fstat(out.get(), &st) != 0 || st.st_nlink > 0)
            ::unlinkat(a.dstDirFd, partial.c_str(), 0);
        return error;
    };

    if (auto error = copyAndHash(in.get(), out.get(), a))
        return fail(*error);
    CopyFaults::pause(CopyFaults::Pause::afterCopyBytes, a.dstName);
    const struct timespec times[2] = {a.atime, a.mtime};
    if (const ArchiveMark mark(a.watch); ::futimens(out.get(), times) != 0)
        return fail(CopyError::posix(errno, true));
    if (a.durable) {
        if (const int fault = CopyFaults::injected(CopyFaults::Step::fileFlush))
            return fail(CopyError::posix(fault, true));
        const ArchiveMark mark(a.watch, SourceWatch::Side::archiveFlush);
        if (const int error = CopyTrace::flush(CopyTrace::Call::fileFlush, out.get()))
            return fail(CopyError::posix(error, true));
    }
    struct stat outStat {};
    if (const ArchiveMark mark(a.watch); ::fstat(out.get(), &outStat) != 0)
        return fail(CopyError::posix(errno, true));
    // Unlinked: another copy took our partial for a stale one before we held its lock, and the name now
    // holds that copy's file. Neither that file nor the name is ours to rename or remove.
    if (outStat.st_nlink == 0) {
        CopyError error = CopyError::posix(EBUSY, false);
        error.description = QStringLiteral("another copy is writing %1").arg(CopyPaths::shown(partial));
        return error;
    }
    if (outStat.st_size != a.size)
        return fail(CopyError::fileWrite(
            QStringLiteral("size mismatch after copy (%1 vs %2)").arg(qint64(outStat.st_size)).arg(a.size)));
    // Changed while its bytes were read (edited in place, its size and date put back, say): the partial
    // may hold neither version, and the record it would carry would tell a later run that it holds the
    // file as it is. It is not taken; the next run copies the file again.
    if (a.read) {
        // Taken before the last look: any change after that look has a later change time.
        const struct timespec looked = SourceRecord::now();
        if (a.watch && !a.watch->enter())
            return fail(letGo());
        const bool unchanged = a.read->stillIs(in.get());
        if (a.watch && !a.watch->leave())
            return fail(letGo());
        if (!unchanged) {
            CopyError error = CopyError::posix(ESTALE, false);
            error.description = QStringLiteral("changed while it was copied");
            return fail(error);
        }
        // A disk that keeps no such record leaves the backup without one: its bytes are compared then.
        if (a.recordFileSystem)
            SourceRecord::put(out.get(), SourceRecord::of(*a.read, *a.recordFileSystem, looked,
                                                          a.sha256 ? std::optional<Sha256::Digest>(*a.sha256)
                                                                   : std::nullopt));
    }
    // From here on every call is on the archive.
    const ArchiveMark mark(a.watch);
    // Network file systems report write-back failures at close. A duplicate is closed so that the
    // error shows while the partial is still ours (the lock stays with the other descriptor).
    {
        if (const int fault = CopyFaults::injected(CopyFaults::Step::close))
            return fail(CopyError::posix(fault, true));
        if (a.checkClose) {
            const int duplicate = ::dup(out.get());
            if (duplicate < 0 || ::close(duplicate) != 0)
                return fail(CopyError::posix(errno, true));
        }
    }
    // The backup this copy replaces may be a photo's only copy: it goes to the kept folder first, and the
    // name is then taken only while it is free. Failing later, it goes back; either way neither version
    // is lost.
    const bool keeping = a.keeper && a.keptFolder && a.kept;
    if (keeping && a.replacesBackup) {
        if (auto error = a.keeper->setAside(a.dstDirFd, *a.keptFolder, a.dstName, *a.kept))
            return fail(*error);
    }
    auto failKeeping = [&](CopyError error) {
        if (keeping && *a.kept && a.keeper->putBack(a.dstDirFd, a.dstName, **a.kept))
            a.kept->reset();
        return fail(error);
    };
    if (const int fault = CopyFaults::injected(CopyFaults::Step::rename))
        return failKeeping(CopyError::posix(fault, true));
    if (a.replacesBackup && !keeping) {
        if (::renameat(a.dstDirFd, partial.c_str(), a.dstDirFd, a.dstName) != 0)
            return fail(renameFailure(a.dstDirFd, partial, a.dstName, errno));
    } else if (int error = BeneathRoot::moveNoReplace(a.dstDirFd, partial.c_str(), a.dstDirFd, a.dstName)) {
        if (error != EEXIST)
            return failKeeping(renameFailure(a.dstDirFd, partial, a.dstName, error));
        // Something answers to the name since the walk found none. Under exactly this name it came from
        // elsewhere and is kept aside as any earlier backup of the file; under another name it is another
        // photo's, which the disk does not tell apart from this one.
        bool other = false;
        std::string twin;
        if (const int listError = answersToOtherName(a.dstDirFd, a.dstName, other, twin))
            return failKeeping(CopyError::posix(listError, true));
        if (other) {
            CopyError clash = CopyError::posix(EEXIST, true);
            clash.description = ArchiveNames::clashText(a.dstName, twin);
            return failKeeping(clash);
        }
        if (keeping) {
            if (*a.kept)
                return failKeeping(CopyError::posix(EEXIST, true));
            if (auto keptError = a.keeper->setAside(a.dstDirFd, *a.keptFolder, a.dstName, *a.kept))
                return fail(*keptError);
            error = BeneathRoot::moveNoReplace(a.dstDirFd, partial.c_str(), a.dstDirFd, a.dstName);
            if (error != 0)
                return failKeeping(renameFailure(a.dstDirFd, partial, a.dstName, error));
        } else if (::renameat(a.dstDirFd, partial.c_str(), a.dstDirFd, a.dstName) != 0) {
            return fail(renameFailure(a.dstDirFd, partial, a.dstName, errno));
        }
    }
    ::close(out.release());
    CopyFaults::pause(CopyFaults::Pause::beforeSourceClose, a.dstName);
    return std::nullopt;
}
