#include "Copy/SourceRecord.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace {

// A record with the copy's SHA-256 is of the second form; the first, without it, is still read.
constexpr std::string_view firstWords = "kestrune source 1";
constexpr std::string_view firstWordsHashed = "kestrune source 2";
constexpr int64_t nsPerSecond = 1'000'000'000;
// getxattrat, numbered alike on every architecture (Linux 6.13).
constexpr long getxattrAtCall = 464;

// Reads the text of one number, held to the one spelling encode writes: no sign but a minus, no leading
// zero, no minus before 0.
template <class Number> bool readNumber(std::string_view &text, Number &out, int base) {
    const char *begin = text.data();
    const char *end = begin + text.size();
    const bool negative = begin != end && *begin == '-';
    const char *digits = negative ? begin + 1 : begin;
    if (digits == end || (*digits == '0' && digits + 1 != end && digits[1] != ' ' && digits[1] != '.'))
        return false;
    const auto [stop, error] = std::from_chars(begin, end, out, base);
    if (error != std::errc() || stop == begin || (negative && out == 0))
        return false;
    text.remove_prefix(size_t(stop - begin));
    return true;
}

bool readWord(std::string_view &text, std::string_view word) {
    if (text.substr(0, word.size()) != word)
        return false;
    text.remove_prefix(word.size());
    return true;
}

bool readTime(std::string_view &text, struct timespec &out) {
    int64_t seconds = 0;
    if (!readNumber(text, seconds, 10) || !readWord(text, "."))
        return false;
    // Exactly nine digits: the nanoseconds as written.
    if (text.size() < 9)
        return false;
    int64_t nanoseconds = 0;
    for (size_t i = 0; i < 9; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        nanoseconds = nanoseconds * 10 + (text[i] - '0');
    }
    text.remove_prefix(9);
    out.tv_sec = time_t(seconds);
    out.tv_nsec = long(nanoseconds);
    return int64_t(out.tv_sec) == seconds;
}

std::string timeText(const struct timespec &time) {
    char text[48];
    std::snprintf(text, sizeof text, "%" PRId64 ".%09ld", int64_t(time.tv_sec), long(time.tv_nsec));
    return text;
}

bool sameTime(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

__int128 nsOf(const struct timespec &time) {
    return __int128(time.tv_sec) * nsPerSecond + time.tv_nsec;
}

} // namespace

SourceRecord SourceRecord::of(const ConfirmedFile &file, uint64_t fileSystem, const struct timespec &copied,
                              const std::optional<Sha256::Digest> &sha256) {
    SourceRecord record;
    record.sha256 = sha256;
    record.fileSystem = fileSystem;
    record.device = uint64_t(file.dev);
    record.inode = uint64_t(file.ino);
    record.size = file.size;
    record.mtime = file.mtime;
    record.ctime = file.ctime;
    record.copied = copied;
    return record;
}

struct timespec SourceRecord::now() {
    struct timespec time {};
    ::clock_gettime(CLOCK_REALTIME, &time);
    return time;
}

uint64_t SourceRecord::fileSystemOf(const struct statfs &fs) {
    uint32_t halves[2] = {};
    static_assert(sizeof halves == sizeof fs.f_fsid);
    std::memcpy(halves, &fs.f_fsid, sizeof halves);
    return uint64_t(halves[0]) << 32 | halves[1];
}

std::string SourceRecord::encode(const SourceRecord &record) {
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, " fs=%016" PRIx64 " dev=%" PRIu64 " ino=%" PRIu64 " size=%" PRId64,
                  record.fileSystem, record.device, record.inode, record.size);
    std::string text = std::string(record.sha256 ? firstWordsHashed : firstWords) + numbers +
                       " mtime=" + timeText(record.mtime) + " ctime=" + timeText(record.ctime) +
                       " copied=" + timeText(record.copied);
    if (record.sha256)
        text += " sha256=" + Sha256::hex(*record.sha256);
    return text;
}

std::optional<SourceRecord> SourceRecord::decode(std::string_view text) {
    SourceRecord record;
    if (text.size() > largest)
        return std::nullopt;
    const bool hashed = readWord(text, firstWordsHashed);
    if ((!hashed && !readWord(text, firstWords)) || !readWord(text, " fs="))
        return std::nullopt;
    // The disk's name in exactly sixteen hexadecimal digits, as written.
    if (text.size() < 16)
        return std::nullopt;
    for (size_t i = 0; i < 16; ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        if (!digit && !(c >= 'a' && c <= 'f'))
            return std::nullopt;
        record.fileSystem = record.fileSystem << 4 | uint64_t(digit ? c - '0' : c - 'a' + 10);
    }
    text.remove_prefix(16);
    if (!readWord(text, " dev=") || !readNumber(text, record.device, 10) || !readWord(text, " ino=") ||
        !readNumber(text, record.inode, 10) || !readWord(text, " size=") ||
        !readNumber(text, record.size, 10) || record.size < 0 || !readWord(text, " mtime=") ||
        !readTime(text, record.mtime) || !readWord(text, " ctime=") || !readTime(text, record.ctime) ||
        !readWord(text, " copied=") || !readTime(text, record.copied))
        return std::nullopt;
    if (hashed) {
        if (!readWord(text, " sha256="))
            return std::nullopt;
        record.sha256 = Sha256::fromHex(text);
        return record.sha256 ? std::optional<SourceRecord>(record) : std::nullopt;
    }
    return text.empty() ? std::optional<SourceRecord>(record) : std::nullopt;
}

int SourceRecord::put(int fd, const SourceRecord &record) {
    const std::string text = encode(record);
    return ::fsetxattr(fd, attributeName, text.data(), text.size(), 0) == 0 ? 0 : errno;
}

std::optional<SourceRecord> SourceRecord::readAt(int dirFd, const char *name) {
    // One component below the folder as it was opened, as data, its link (if it is one) not followed.
    if (!*name || std::strchr(name, '/') || (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))))
        return std::nullopt;
    char value[largest + 1];
    ssize_t got = -1;
    // Kernels since 6.13 take the folder's handle and the name; older ones only a path, which the
    // handle's entry in /proc gives (a slower look-up).
    static std::atomic<bool> withoutHandles{false};
    if (!withoutHandles.load(std::memory_order_relaxed)) {
        struct {
            uint64_t value;
            uint32_t size;
            uint32_t flags;
        } args{uint64_t(uintptr_t(value)), uint32_t(sizeof value), 0};
        got = ::syscall(getxattrAtCall, dirFd, name, AT_SYMLINK_NOFOLLOW, attributeName, &args, sizeof args);
        if (got < 0 && errno == ENOSYS)
            withoutHandles.store(true, std::memory_order_relaxed);
    }
    if (withoutHandles.load(std::memory_order_relaxed)) {
        char path[64 + 256];
        const int length = std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dirFd, name);
        if (length < 0 || size_t(length) >= sizeof path)
            return std::nullopt;
        got = ::lgetxattr(path, attributeName, value, sizeof value);
    }
    if (got < 0 || size_t(got) > largest)
        return std::nullopt;
    return decode(std::string_view(value, size_t(got)));
}

int64_t SourceRecord::tickNs(const struct timespec &ctime) {
    struct timespec coarse {};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &coarse) != 0 || coarse.tv_sec != 0)
        coarse.tv_nsec = 10'000'000;
    // Change times on the coarse clock (which moves once a tick) are apart only by a whole tick; twice
    // that leaves room for where in its tick either fell. A change time of a whole second says a disk
    // that keeps no more than seconds.
    const int64_t clockTick = 2 * int64_t(coarse.tv_nsec);
    return ctime.tv_nsec == 0 ? nsPerSecond + clockTick : clockTick;
}

bool SourceRecord::tellsUnchanged(const ConfirmedFile &now, uint64_t fileSystemNow,
                                  bool changeTimesTrusted) const {
    if (!changeTimesTrusted)
        return false;
    // A disk with a name of its own is known by it, also when plugged in again under another device
    // number; one without, by its device number.
    const bool sameDisk = fileSystem == fileSystemNow && (fileSystem != 0 || device == uint64_t(now.dev));
    if (!sameDisk || inode != uint64_t(now.ino) || size != now.size || !sameTime(mtime, now.mtime) ||
        !sameTime(ctime, now.ctime))
        return false;
    // Any change after the copy's last look gets a change time at least one tick later than that look;
    // only a change time more than a tick before it is sure to differ from every later one.
    return nsOf(copied) - nsOf(ctime) > tickNs(ctime);
}

bool operator==(const SourceRecord &a, const SourceRecord &b) {
    return a.fileSystem == b.fileSystem && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           sameTime(a.mtime, b.mtime) && sameTime(a.ctime, b.ctime) && sameTime(a.copied, b.copied) &&
           a.sha256 == b.sha256;
}
