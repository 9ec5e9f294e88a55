#include "ReceiveTool/WritersRecordFormat.h"

#include "Copy/Fd.h"
#include "Copy/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WritersRecordFormat {

std::string sha256Hex(std::string_view bytes) {
    return Sha256::hex(Sha256::of(bytes));
}

// Read for every line of a part a receive looks in: one pass, no branch a character.
bool isHash(std::string_view text) {
    if (text.size() != kHashLength)
        return false;
    unsigned bad = 0;
    for (unsigned char c : text)
        bad |= unsigned(unsigned(c - '0') >= 10u) & unsigned(unsigned(c - 'a') >= 6u);
    return bad == 0;
}

// A decimal number up to `until` at `at`, no sign, no leading zero but "0" itself.
bool readNumber(const std::string &text, std::size_t &at, char until, std::uint64_t largest,
                std::uint64_t &out) {
    const std::size_t start = at;
    out = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        out = out * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (out > largest)
            return false;
        ++at;
    }
    if (at == start || (text[start] == '0' && at - start > 1))
        return false;
    if (at >= text.size() || text[at] != until)
        return false;
    ++at;
    return true;
}

// A claim by the older helper's file: "t<seconds>.<nine digits>".
std::string stampClaim(std::int64_t seconds, long nanoseconds) {
    char text[48];
    std::snprintf(text, sizeof text, "t%lld.%09ld", static_cast<long long>(seconds), nanoseconds);
    return text;
}

bool isStampClaim(const std::string &text) {
    std::size_t at = 1;
    std::uint64_t seconds = 0;
    if (text.size() < 12 || text[0] != 't' || !readNumber(text, at, '.', kLargestNumber, seconds))
        return false;
    return text.size() - at == 9 &&
           std::all_of(text.begin() + long(at), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads `length` bytes from the start of a regular file at `name` below `dirFd` that holds at least
// that many (at most `most`), never waiting on a pipe; `exact`: and no more. ENOENT when nothing is there.
int readFileStart(int dirFd, const char *name, std::size_t length, std::size_t most, bool exact,
                  std::string &out) {
    Fd file(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return errno;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return EINVAL;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (exact)
        length = static_cast<std::size_t>(std::min<std::uint64_t>(size, most + 1));
    if (length > most || size < length || length == 0)
        return EINVAL;
    out.assign(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::read(file.get(), out.data() + got, length - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    char extra = 0;
    if (got != length || (exact && ::read(file.get(), &extra, 1) != 0))
        return EINVAL;
    return 0;
}

std::string partName(std::size_t part, std::uint64_t generation) {
    char text[32];
    std::snprintf(text, sizeof text, "%02zx.%llu", part, static_cast<unsigned long long>(generation));
    return text;
}

// The names of a folder held open; nothing when it can't be listed.
std::vector<std::string> namesIn(int dirFd) {
    std::vector<std::string> names;
    const int listed = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return names;
    }
    // Bounded: a folder of ours holds a few hundred names.
    for (int i = 0; i < 100000; ++i) {
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

} // namespace WritersRecordFormat

namespace WritersRecordFormat {

int makeKeptFolder(int receivingFd, const char *prefix, mode_t mode, std::string &name, Fd &out) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    struct tm utc {};
    ::gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &utc);
    const std::string base = std::string(prefix) + stamp + '-' + std::to_string(::getpid());
    // Something planted under the name is left as it stands, and the next name taken.
    for (int attempt = 0; attempt < 64; ++attempt) {
        name = attempt == 0 ? base : base + '-' + std::to_string(attempt);
        if (::mkdirat(receivingFd, name.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        out = Fd(::openat(receivingFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!out.valid())
            return errno;
        // Open to the accounts the station folder is open to.
        ::fchmod(out.get(), mode & 07777);
        return 0;
    }
    return EEXIST;
}

} // namespace WritersRecordFormat
