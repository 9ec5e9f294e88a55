/*
 * Finds which process holds a flock lock on a given file and puts that into words for a station.
 * find() takes the text of /proc/locks, has holderIn() pick the process number by device and
 * inode, then reads the program and effective account from that process's /proc entries and the
 * account database. words() turns the result into a phrase, with vaguer wording for each part that
 * stayed unknown. Names taken from other processes pass through plain() before they reach a
 * Holder.
 */
#include "ReceiveTool/StationFolderLockHolder.h"

#include "Copy/Fd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// /proc/locks holds a line for every lock of the computer: read that much at the most.
constexpr std::size_t kMostLocksText = 4 << 20;
constexpr std::size_t kMostProcessText = 4096;
constexpr std::size_t kLongestName = 64;
constexpr const char *kReceiveProgram = "kestrune-receive";

// The whole of a small file, read without waiting on a pipe; "" when it can't be read.
std::string readBounded(const char *path, std::size_t most) {
    Fd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return std::string();
    std::string text;
    char buffer[16384];
    // A read can carry the text past the limit: with a limit of 4096, one read may bring 16384
    // bytes. The resize below cuts it back.
    while (text.size() < most) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, std::size_t(got));
    }
    if (text.size() > most)
        text.resize(most);
    return text;
}

std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> found;
    std::size_t at = 0;
    // Twelve words are more than callers look at, so a long line costs no more than that.
    while (at < line.size() && found.size() < 12) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string::npos)
            break;
        const std::size_t end = line.find_first_of(" \t", start);
        found.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? line.size() : end;
    }
    return found;
}

// Sixteen hex digits are the most that fit 64 bits, so strtoull can't overflow; signs, spaces and
// "0x" are refused before it would accept them.
bool hexNumber(const std::string &text, unsigned long long &value) {
    if (text.empty() || text.size() > 16 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 16);
    return true;
}

// Nineteen digits always fit 64 bits (9999999999999999999 is below 2^64), twenty might not.
bool decimalNumber(const std::string &text, unsigned long long &value) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// "<major>:<minor>:<inode>", the first two in hex, the inode in decimal.
bool sameFile(const std::string &text, unsigned major, unsigned minor, unsigned long long inode) {
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    unsigned long long a = 0;
    unsigned long long b = 0;
    unsigned long long c = 0;
    // "08:01:1234" gives a = 8, b = 1 and c = 1234; the numbers are compared, so leading zeros
    // don't matter.
    return hexNumber(text.substr(0, first), a) && hexNumber(text.substr(first + 1, second - first - 1), b) &&
           decimalNumber(text.substr(second + 1), c) && a == major && b == minor && c == inode;
}

// The account the process acts as; nothing when its status can't be read or has no such line, as
// when it has ended.
std::optional<uid_t> effectiveUid(pid_t pid) {
    const std::string status =
        readBounded(("/proc/" + std::to_string(pid) + "/status").c_str(), kMostProcessText);
    // The leading line break ties the match to the start of a line. It also counts in the offsets:
    // the ids start 5 bytes on, and the search for the line's end starts after it.
    const std::size_t at = status.find("\nUid:");
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t end = status.find('\n', at + 1);
    // Real, effective, saved and file-system ids.
    const std::vector<std::string> ids =
        words(status.substr(at + 5, end == std::string::npos ? end : end - at - 5));
    unsigned long long uid = 0;
    // From "1000 0 0 0" the second id, 0, is taken.
    if (ids.size() < 2 || !decimalNumber(ids[1], uid) || uid > 0xFFFFFFFFull)
        return std::nullopt;
    return uid_t(uid);
}

std::string programOf(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string first = readBounded((proc + "/cmdline").c_str(), kMostProcessText);
    // Arguments in cmdline are separated by NUL bytes, so the first ends at the first one:
    // "/usr/bin/flock" followed by NUL and "-x" gives "flock" in the end.
    first = first.substr(0, first.find('\0'));
    // A kernel thread or a process that has exited but not been reaped has an empty cmdline; comm
    // may still name it, ended by a line break.
    if (first.empty()) {
        first = readBounded((proc + "/comm").c_str(), kMostProcessText);
        first = first.substr(0, first.find('\n'));
    }
    const std::size_t slash = first.rfind('/');
    return StationFolderLockHolder::plain(slash == std::string::npos ? first : first.substr(slash + 1));
}

std::string accountOf(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    // An id without an entry returns 0 with `found` left null, so both are checked. The name
    // points into `buffer` and is copied by plain() before that goes.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return std::string();
    return StationFolderLockHolder::plain(found->pw_name);
}

// The curly quotation marks, written as their UTF-8 bytes.
std::string quoted(const std::string &name) {
    return "\xE2\x80\x9C" + name + "\xE2\x80\x9D";
}

} // namespace

std::optional<pid_t> StationFolderLockHolder::holderIn(const std::string &locks, unsigned deviceMajor,
                                                       unsigned deviceMinor, unsigned long long inode) {
    std::size_t at = 0;
    while (at < locks.size()) {
        std::size_t end = locks.find('\n', at);
        if (end == std::string::npos)
            end = locks.size();
        // The :: is needed: inside this namespace a bare words() would find the one that describes
        // a Holder.
        const std::vector<std::string> fields = ::words(locks.substr(at, end - at));
        // Moved on before the checks below, so that each `continue` goes to the next line. On a
        // waiter's line the second field is "->", which the FLOCK test drops.
        at = end + 1;
        // "<n>: FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> <start> <end>"
        if (fields.size() < 6 || fields[1] != "FLOCK")
            continue;
        if (!sameFile(fields[5], deviceMajor, deviceMinor, inode))
            continue;
        unsigned long long pid = 0;
        // A process of another pid namespace shows as 0 or -1.
        if (!decimalNumber(fields[4], pid) || pid > 0x7FFFFFFFull)
            return pid_t(0);
        return pid_t(pid);
    }
    return std::nullopt;
}

std::optional<StationFolderLockHolder::Holder> StationFolderLockHolder::find(dev_t device, ino_t inode) {
    const std::optional<pid_t> pid =
        holderIn(readBounded("/proc/locks", kMostLocksText), ::major(device), ::minor(device), inode);
    if (!pid)
        return std::nullopt;
    Holder holder;
    holder.pid = *pid;
    // With no process number there is nothing to look up; words() gives such a holder its general
    // phrase.
    if (holder.pid <= 0)
        return holder;
    holder.program = programOf(holder.pid);
    holder.uid = effectiveUid(holder.pid);
    if (holder.uid)
        holder.account = accountOf(*holder.uid);
    return holder;
}

std::string StationFolderLockHolder::words(const std::optional<Holder> &holder, uid_t self) {
    if (!holder || holder->pid <= 0 || holder->program.empty())
        return "a program out of this receive's sight";
    // An unknown account never counts as this one.
    const bool own = holder->uid && *holder->uid == self;
    // An account without a name is shown by its number, as “1000”.
    const std::string account =
        holder->account.empty() && holder->uid ? std::to_string(*holder->uid) : holder->account;
    const std::string whose = own           ? "this account"
                              : holder->uid ? "another account (" + quoted(account) + ")"
                                            : std::string();
    // For a receive with an unknown account `whose` is empty, and it is called another account's;
    // for other programs the account is then left out.
    if (holder->program == kReceiveProgram)
        return own ? "another receive of this account"
                   : "a receive of " + (whose.empty() ? "another account" : whose);
    std::string text =
        "the program " + quoted(holder->program) + " (process " + std::to_string(holder->pid) + ")";
    if (!whose.empty())
        text += " of " + whose;
    return text;
}

std::string StationFolderLockHolder::plain(const std::string &text) {
    std::string kept;
    for (const char c : text) {
        if (kept.size() >= kLongestName)
            break;
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '-' || c == '_' || c == '+';
        kept += allowed ? c : '?';
    }
    return kept;
}
