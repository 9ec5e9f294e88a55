// Writing the record of who placed what: its parts, its index, and what a killed receive left of them.
#include "ReceiveTool/WritersRecord.h"

#include "ReceiveTool/WritersRecordFormat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <set>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace WritersRecordFormat;

namespace {

std::size_t partLargest = WritersRecord::kLargest;
std::function<std::int64_t()> clockForTests;

std::int64_t nowSeconds() {
    return clockForTests ? clockForTests() : std::int64_t(std::time(nullptr));
}

} // namespace

void WritersRecord::setPartLargestForTests(std::size_t largest) {
    partLargest = std::min(largest, kLargest);
}

void WritersRecord::setNowForTests(std::function<std::int64_t()> now) {
    clockForTests = std::move(now);
}

int WritersRecord::save(int receivingFd, mode_t mode, const StandingAt &standingAt) {
    refused_.clear();
    if (broken_)
        return EIO;
    if (::mkdirat(receivingFd, partFolderName, 0700) == 0) {
        Fd made(::openat(receivingFd, partFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Open to the accounts the station folder is open to.
        if (made.valid())
            ::fchmod(made.get(), mode & 07777);
    }
    Fd parts(::openat(receivingFd, partFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!parts.valid())
        return errno == ELOOP || errno == ENOTDIR ? EINVAL : errno;
    // The lines of the parts to write, in one pass: those with lines added, and, read in an earlier form,
    // every part that holds a line.
    std::vector<std::vector<PartLine>> linesOf(kParts);
    for (const auto &[lineKey, line] : lines_) {
        if (parts_[line.part].touched || carried_)
            linesOf[line.part].emplace_back(&lineKey, &line);
    }
    std::vector<std::uint64_t> retired(kParts, 0);
    bool madeAny = false;
    for (std::size_t index = 0; index < kParts; ++index) {
        if (linesOf[index].empty())
            continue;
        const Part &part = parts_[index];
        const bool wasListed = part.listed;
        const std::uint64_t generation = part.generation;
        bool made = false;
        if (const int error = writePart(parts.get(), index, linesOf[index], mode, standingAt, made))
            return error;
        madeAny = madeAny || made;
        if (wasListed && part.generation != generation)
            retired[index] = generation;
    }
    // A part's new name is on the disk before the index names it (what was appended is synced already).
    if (madeAny && ::fsync(parts.get()) != 0)
        return errno;
    if (const int error = writeIndex(receivingFd, mode))
        return error;
    // Parts compacted away, or of the earlier form, are no longer named, so no longer read.
    std::set<std::string> named;
    for (std::size_t index = 0; index < kParts; ++index) {
        if (parts_[index].listed)
            named.insert(partName(index, parts_[index].generation));
        if (retired[index] != 0)
            ::unlinkat(parts.get(), partName(index, retired[index]).c_str(), 0);
    }
    for (const std::string &name : earlierParts_) {
        if (named.count(name) == 0)
            ::unlinkat(parts.get(), name.c_str(), 0);
    }
    // Lines that were not written claim nothing, here as on the disk.
    const std::set<std::string> refusedPaths(refused_.begin(), refused_.end());
    for (auto it = lines_.begin(); !refusedPaths.empty() && it != lines_.end();) {
        const std::string path = it->first.substr(0, it->first.find('\0'));
        if (it->second.added && refusedPaths.count(path) != 0) {
            if (--paths_[path] == 0)
                paths_.erase(path);
            it = lines_.erase(it);
        } else {
            ++it;
        }
    }
    refused_.assign(refusedPaths.begin(), refusedPaths.end());
    for (auto &[lineKey, line] : lines_)
        line.added = false;
    for (Part &part : parts_)
        part.touched = false;
    missing_ = false;
    carried_ = false;
    earlierParts_.clear();
    return 0;
}

// Appends the part's new lines, or writes it anew under its next generation when it has grown past twice
// its compacted size, would grow past what its reader reads, or is new, or comes from an earlier form.
int WritersRecord::writePart(int partsFd, std::size_t index, std::vector<PartLine> &ordered, mode_t mode,
                             const StandingAt &standingAt, bool &made) {
    Part &part = parts_[index];
    std::sort(ordered.begin(), ordered.end(),
              [](const auto &a, const auto &b) { return a.second->order < b.second->order; });
    std::string added;
    for (const auto &[lineKey, line] : ordered) {
        if (line->added) {
            const std::size_t split = lineKey->find('\0');
            added += claimLine(std::string_view(*lineKey).substr(0, split), line->station, line->size, {},
                               std::string_view(*lineKey).substr(split + 1));
        }
    }
    const std::size_t grown = part.text.size() + added.size();
    const bool anew =
        !part.listed || carried_ || grown > std::max(kCompactFrom, 2 * part.compacted) || grown > partLargest;
    if (!anew)
        return appendTo(partsFd, index, added);
    std::vector<std::string> refused;
    std::optional<std::string> text = compacted(index, ordered, standingAt, refused);
    if (!text) {
        // What was read must all be written again: nothing of an earlier form is dropped for room.
        if (carried_)
            return EFBIG;
        refused.clear();
        for (const auto &[lineKey, line] : ordered) {
            if (line->added)
                refused.push_back(lineKey->substr(0, lineKey->find('\0')));
        }
        refused_.insert(refused_.end(), refused.begin(), refused.end());
        return 0;
    }
    refused_.insert(refused_.end(), refused.begin(), refused.end());
    std::uint64_t generation = part.generation;
    Fd out;
    for (int attempt = 0; attempt < 64 && !out.valid(); ++attempt) {
        ++generation;
        out = Fd(::openat(partsFd, partName(index, generation).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0666));
        if (!out.valid() && errno != EEXIST)
            return errno;
    }
    if (!out.valid())
        return EEXIST;
    made = true;
    if (const int error = writeDurably(out, mode, *text)) {
        ::unlinkat(partsFd, partName(index, generation).c_str(), 0);
        return error;
    }
    part.listed = true;
    part.generation = generation;
    part.length = text->size();
    part.compacted = text->size();
    part.hashing = hashingOf(*text);
    part.sha = hexSoFar(part.hashing.get());
    part.text = std::move(*text);
    // Read again from what was written (what this process added is among its lines as well).
    part.entries.clear();
    if (!parseClaims(part.text, std::string(kPartHeader).size(), index, Form::third, nullptr))
        return EIO;
    return part.sha.empty() ? EIO : 0;
}

int WritersRecord::appendTo(int partsFd, std::size_t index, const std::string &added) {
    Part &part = parts_[index];
    Fd file(::openat(partsFd, partName(index, part.generation).c_str(),
                     O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!file.valid())
        return errno;
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return EINVAL;
    // What a stopped receive added past the part's length never counted.
    if (::ftruncate(file.get(), off_t(part.text.size())) != 0 ||
        ::lseek(file.get(), 0, SEEK_END) != off_t(part.text.size()))
        return errno != 0 ? errno : EIO;
    int error = writeAll(file.get(), added);
    if (error == 0 && ::fdatasync(file.get()) != 0)
        error = errno;
    if (error != 0) {
        // Cut back, so the part holds no claim that did not count.
        (void)!::ftruncate(file.get(), off_t(part.text.size()));
        return error;
    }
    part.text += added;
    part.length = part.text.size();
    if (EVP_DigestUpdate(part.hashing.get(), added.data(), added.size()) != 1)
        return EIO;
    part.sha = hexSoFar(part.hashing.get());
    return part.sha.empty() ? EIO : 0;
}

// The part written anew: the latest line of each path and claim read, and every line added since the
// read while the part has room for it (the paths of those it has none for go to `refused`). A line
// whose file does not stand where it was claimed is carried on as away, and forgotten only once it was
// away at kAwayCompactions compactions and for kAwaySeconds: a folder moved out for a while and back, or
// renamed and renamed back, keeps its claims. Nothing when what was read alone outgrows the part.
std::optional<std::string> WritersRecord::compacted(std::size_t index, const std::vector<PartLine> &ordered,
                                                    const StandingAt &standingAt,
                                                    std::vector<std::string> &refused) const {
    const Part &part = parts_[index];
    const std::int64_t now = nowSeconds();
    const auto awayNow = [&](const std::string &path, std::optional<std::uint64_t> size,
                             Away away) -> std::optional<Away> {
        const std::optional<Standing> standing = standingAt(path);
        if (standing && (!size || *size == standing->size))
            return Away{};
        const Away further{away.count + 1, away.count == 0 ? now : away.since};
        if (further.count >= kAwayCompactions && now - further.since >= kAwaySeconds)
            return std::nullopt;
        return Away{std::min(further.count, kAwayCompactions), further.since};
    };
    std::string text = kPartHeader;
    const std::string_view read(part.text);
    std::unordered_map<std::string, std::size_t> latestRead;
    for (std::size_t i = 0; i < part.entries.size(); ++i) {
        const Part::Entry &entry = part.entries[i];
        latestRead[key(std::string(read.substr(entry.path, entry.pathLength)),
                       std::string(read.substr(entry.claim, entry.claimLength)))] = i;
    }
    for (std::size_t i = 0; i < part.entries.size(); ++i) {
        const Part::Entry &entry = part.entries[i];
        const std::string path(read.substr(entry.path, entry.pathLength));
        const std::string lineKey = key(path, std::string(read.substr(entry.claim, entry.claimLength)));
        if (latestRead[lineKey] != i || lines_.count(lineKey) != 0)
            continue;
        if (const std::optional<Away> away = awayNow(path, entry.size, entry.away))
            text += claimLine(path, read.substr(entry.station, entry.stationLength), entry.size, *away,
                              read.substr(entry.claim, entry.claimLength));
    }
    for (const auto &[lineKey, line] : ordered) {
        const std::size_t split = lineKey->find('\0');
        const std::string path = lineKey->substr(0, split);
        std::optional<Away> away = Away{};
        if (!line->added && !(away = awayNow(path, line->size, line->away)))
            continue;
        const std::string one =
            claimLine(path, line->station, line->size, *away, std::string_view(*lineKey).substr(split + 1));
        if (line->added && text.size() + one.size() > partLargest) {
            refused.push_back(path);
            continue;
        }
        text += one;
    }
    if (text.size() > partLargest)
        return std::nullopt;
    return text;
}

int WritersRecord::writeIndex(int receivingFd, mode_t mode) {
    std::string text = kHeader;
    if (pastUnknown_)
        text += kPastUnknown;
    std::size_t count = 0;
    for (std::size_t index = 0; index < kParts; ++index) {
        const Part &part = parts_[index];
        if (!part.listed)
            continue;
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02zx", index);
        text += std::string("part ") + hex + ' ' + std::to_string(part.generation) + ' ' +
                std::to_string(part.length) + ' ' + std::to_string(part.compacted) + ' ' + part.sha + '\n';
        ++count;
    }
    const std::string sum = sha256Hex(text);
    if (sum.empty())
        return EIO;
    text += "end " + std::to_string(count) + " " + sum + "\n";

    static std::atomic<unsigned> counter{0};
    std::string temporary;
    Fd out;
    for (int attempt = 0; attempt < 16 && !out.valid(); ++attempt) {
        temporary = kIndexTemporary + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        out = Fd(::openat(receivingFd, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0666));
        if (!out.valid() && errno != EEXIST)
            return errno;
    }
    if (!out.valid())
        return EEXIST;
    // Open to the accounts the station folder is open to, whatever the umask.
    int error = writeDurably(out, mode, text);
    if (error == 0 && ::renameat(receivingFd, temporary.c_str(), receivingFd, fileName) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(receivingFd, temporary.c_str(), 0);
        return error;
    }
    ::fsync(receivingFd);
    return 0;
}

void WritersRecord::sweepLeftovers(int receivingFd) const {
    if (broken_)
        return;
    for (const std::string &name : namesIn(receivingFd)) {
        const pid_t pid = temporaryOf(name);
        // Of a process that is gone (one of another account counts as there).
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        // Made and never written (killed between the two), or holding what a receive writes there.
        if (isEmptyFile(receivingFd, name.c_str()) || startsWith(receivingFd, name.c_str(), kHeader) ||
            startsWith(receivingFd, name.c_str(), kSecondHeader) ||
            startsWith(receivingFd, name.c_str(), kFirstHeader))
            ::unlinkat(receivingFd, name.c_str(), 0);
    }
    // Parts only where the record was read as an index of this form: an earlier form's parts are still
    // those it names until it is written anew.
    if (missing_ || carried_)
        return;
    Fd parts(::openat(receivingFd, partFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!parts.valid())
        return;
    std::set<std::string> named;
    for (std::size_t index = 0; index < kParts; ++index) {
        if (parts_[index].listed)
            named.insert(partName(index, parts_[index].generation));
    }
    for (const std::string &name : namesIn(parts.get())) {
        const std::size_t dot = name.find('.');
        std::size_t at = dot + 1;
        std::uint64_t generation = 0;
        const auto lowerHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
        const bool partShaped = dot == 2 && lowerHex(name[0]) && lowerHex(name[1]) &&
                                readNumber(name + '\n', at, '\n', kLargestNumber, generation);
        if (partShaped && named.count(name) == 0 &&
            (isEmptyFile(parts.get(), name.c_str()) || startsWith(parts.get(), name.c_str(), kPartHeader) ||
             startsWith(parts.get(), name.c_str(), kSecondPartHeader)))
            ::unlinkat(parts.get(), name.c_str(), 0);
    }
}
