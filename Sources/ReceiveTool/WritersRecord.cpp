#include "ReceiveTool/WritersRecord.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kFirstHeader = "kestrune writers record 1\n";
constexpr const char *kHeader = "kestrune writers record 2\n";
constexpr const char *kPartHeader = "kestrune writers part 2\n";
constexpr const char *kPastUnknown = "past unknown\n";
constexpr const char *kIndexTemporary = "writers.new-";
constexpr std::size_t kHashLength = 64;
// No path or station name of a file system is longer.
constexpr std::size_t kLongestField = 1u << 16;
// The index of 256 parts is a few kilobytes.
constexpr std::size_t kLargestIndex = 1u << 20;
constexpr std::uint64_t kLargestNumber = std::uint64_t(1) << 62;

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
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

int writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (wrote == 0)
            return EIO;
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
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

// A SHA-256 begun over `bytes`, to be carried on.
std::shared_ptr<EVP_MD_CTX> hashingOf(std::string_view bytes) {
    std::shared_ptr<EVP_MD_CTX> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1)
        return nullptr;
    return context;
}

// The hex digest of what `context` has taken so far; it carries on.
std::string hexSoFar(EVP_MD_CTX *context) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context || !copy || EVP_MD_CTX_copy_ex(copy.get(), context) != 1 ||
        EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

std::string partName(std::size_t part, std::uint64_t generation) {
    char text[32];
    std::snprintf(text, sizeof text, "%02zx.%llu", part, static_cast<unsigned long long>(generation));
    return text;
}

} // namespace

std::string WritersRecord::key(const std::string &path, const std::string &claim) {
    // No path holds a NUL.
    std::string out = path;
    out += '\0';
    out += claim;
    return out;
}

// FNV-1a of the path's bytes, folded to a byte: cheap for every line a part's reading checks, and the
// same on every machine.
std::size_t WritersRecord::partOf(const std::string &path) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : path) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    hash ^= hash >> 32;
    hash ^= hash >> 16;
    hash ^= hash >> 8;
    return std::size_t(hash & 0xff);
}

bool WritersRecord::load(int receivingFd) {
    parts_ = {};
    lines_.clear();
    paths_.clear();
    next_ = 0;
    broken_ = false;
    missing_ = false;
    pastUnknown_ = false;
    firstForm_ = false;
    receiving_ = Fd(::fcntl(receivingFd, F_DUPFD_CLOEXEC, 0));
    std::string text;
    const int error = readFileStart(receivingFd, fileName, 0, kLargest, true, text);
    if (error == ENOENT) {
        missing_ = true;
        for (Part &part : parts_)
            part.loaded = true;
        return true;
    }
    const std::string first = kFirstHeader;
    if (error == 0 && text.compare(0, first.size(), first) == 0) {
        // Read whole, and written anew in parts at the next save.
        firstForm_ = parseFirstForm(text);
        for (Part &part : parts_)
            part.loaded = true;
        broken_ = !firstForm_;
    } else {
        broken_ = error != 0 || text.size() > kLargestIndex || !parseIndex(text) || !partsStand();
    }
    if (broken_) {
        lines_.clear();
        paths_.clear();
        parts_ = {};
    }
    return !broken_;
}

// Every part the index names is there, a regular file at least as long as the index says: a part lost
// or cut short makes the whole record untrusted. (What a part says is checked when it is read.)
bool WritersRecord::partsStand() const {
    Fd folder(::openat(receiving_.get(), partFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    for (std::size_t index = 0; index < kParts; ++index) {
        const Part &part = parts_[index];
        if (!part.listed)
            continue;
        struct stat st {};
        if (!folder.valid() ||
            ::fstatat(folder.get(), partName(index, part.generation).c_str(), &st, AT_SYMLINK_NOFOLLOW) !=
                0 ||
            !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) < part.length)
            return false;
    }
    return true;
}

void WritersRecord::begin(bool pastUnknown) {
    missing_ = true;
    pastUnknown_ = pastUnknown;
}

bool WritersRecord::parseIndex(const std::string &text) {
    const std::string header = kHeader;
    if (text.compare(0, header.size(), header) != 0)
        return false;
    std::size_t at = header.size();
    const std::string past = kPastUnknown;
    if (text.compare(at, past.size(), past) == 0) {
        pastUnknown_ = true;
        at += past.size();
    }
    std::size_t count = 0;
    while (at < text.size()) {
        if (text.compare(at, 4, "end ") == 0) {
            const std::size_t bodyEnd = at;
            at += 4;
            std::uint64_t said = 0;
            if (!readNumber(text, at, ' ', kParts, said) || said != count)
                return false;
            const std::string sum = text.substr(at, kHashLength);
            at += kHashLength;
            return isHash(sum) && at + 1 == text.size() && text[at] == '\n' &&
                   sum == sha256Hex(std::string_view(text).substr(0, bodyEnd));
        }
        if (text.compare(at, 5, "part ") != 0 || at + 8 > text.size())
            return false;
        at += 5;
        const std::string hex = text.substr(at, 2);
        std::size_t index = 0;
        for (char c : hex) {
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return false;
            index = index * 16 + std::size_t(digit);
        }
        at += 2;
        std::uint64_t generation = 0;
        std::uint64_t length = 0;
        std::uint64_t compacted = 0;
        if (text[at++] != ' ' || !readNumber(text, at, ' ', kLargestNumber, generation) ||
            !readNumber(text, at, ' ', kLargest, length) || !readNumber(text, at, ' ', kLargest, compacted))
            return false;
        Part &part = parts_[index];
        const std::string sha = text.substr(at, kHashLength);
        at += kHashLength;
        if (part.listed || !isHash(sha) || at >= text.size() || text[at] != '\n' || length == 0)
            return false;
        ++at;
        part.listed = true;
        part.generation = generation;
        part.length = static_cast<std::size_t>(length);
        part.compacted = static_cast<std::size_t>(compacted);
        part.sha = sha;
        ++count;
    }
    // No trailer: cut short.
    return false;
}

bool WritersRecord::parseFirstForm(const std::string &text) {
    std::size_t count = 0;
    const std::string header = kFirstHeader;
    const std::size_t end = text.rfind("end ");
    if (end == std::string::npos || end < header.size() ||
        !parseClaims(text.substr(0, end), header.size(), kParts, &count))
        return false;
    std::size_t at = end + 4;
    std::uint64_t said = 0;
    if (!readNumber(text, at, ' ', kLargestNumber, said) || said != count)
        return false;
    const std::string sum = text.substr(at, kHashLength);
    at += kHashLength;
    return isHash(sum) && at + 1 == text.size() && text[at] == '\n' &&
           sum == sha256Hex(std::string_view(text).substr(0, end));
}

// Claims from `at` to the end of `text`, each whole: into the part's entries, or (the first form,
// `part` kParts) into the lines.
bool WritersRecord::parseClaims(const std::string &text, std::size_t at, std::size_t part,
                                std::size_t *count) const {
    const bool withSize = part < kParts;
    const std::string_view all(text);
    while (at < text.size()) {
        std::uint64_t pathLength = 0;
        std::uint64_t stationLength = 0;
        if (!readNumber(text, at, ' ', kLongestField, pathLength) ||
            !readNumber(text, at, ' ', kLongestField, stationLength))
            return false;
        std::optional<std::uint64_t> size;
        if (withSize) {
            std::uint64_t value = 0;
            if (text.compare(at, 2, "- ") == 0)
                at += 2;
            else if (readNumber(text, at, ' ', kLargestNumber, value))
                size = value;
            else
                return false;
        }
        const std::size_t claimAt = at;
        const std::size_t claimEnd = text.find('\n', at);
        if (claimEnd == std::string::npos)
            return false;
        const std::string_view claim = all.substr(at, claimEnd - at);
        if (!isHash(claim) && !(withSize && isStampClaim(std::string(claim))))
            return false;
        at = claimEnd + 1;
        if (pathLength == 0 || stationLength == 0 || text.size() - at < pathLength + stationLength + 1)
            return false;
        const std::size_t pathAt = at;
        const std::string_view path = all.substr(at, pathLength);
        at += pathLength;
        const std::size_t stationAt = at;
        at += stationLength;
        // A part holds the lines of its own paths only.
        if (text[at] != '\n' || path.find('\0') != std::string::npos ||
            (withSize && partOf(std::string(path)) != part))
            return false;
        ++at;
        if (withSize) {
            Part::Entry entry;
            entry.path = std::uint32_t(pathAt);
            entry.pathLength = std::uint32_t(pathLength);
            entry.station = std::uint32_t(stationAt);
            entry.stationLength = std::uint32_t(stationLength);
            entry.claim = std::uint32_t(claimAt);
            entry.claimLength = std::uint32_t(claimEnd - claimAt);
            entry.size = size;
            parts_[part].entries.push_back(entry);
        } else {
            add(std::string(path), std::string(claim), text.substr(stationAt, stationLength), size, false);
        }
        if (count)
            ++*count;
    }
    return true;
}

bool WritersRecord::loadPart(std::size_t index) const {
    Part &part = parts_[index];
    if (part.loaded || broken_)
        return !broken_;
    part.loaded = true;
    if (!part.listed)
        return true;
    Fd folder(::openat(receiving_.get(), partFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::string text;
    const std::string header = kPartHeader;
    if (!folder.valid() ||
        readFileStart(folder.get(), partName(index, part.generation).c_str(), part.length, kLargest, false,
                      text) != 0 ||
        !(part.hashing = hashingOf(text)) || hexSoFar(part.hashing.get()) != part.sha ||
        text.compare(0, header.size(), header) != 0) {
        broken_ = true;
        return false;
    }
    part.text = std::move(text);
    if (!parseClaims(part.text, header.size(), index, nullptr)) {
        broken_ = true;
        part.entries.clear();
        return false;
    }
    return true;
}

std::string WritersRecord::latest(const std::string &path, const std::string &claim,
                                  std::optional<std::uint64_t> size) const {
    if (!loadPart(partOf(path)))
        return {};
    // A line added since the read is later than every line read.
    if (const auto it = lines_.find(key(path, claim));
        it != lines_.end() && (!size || it->second.size == size))
        return it->second.station;
    const Part &part = parts_[partOf(path)];
    const std::string_view text(part.text);
    for (auto it = part.entries.rbegin(); it != part.entries.rend(); ++it) {
        if (text.substr(it->path, it->pathLength) == path && text.substr(it->claim, it->claimLength) == claim)
            return !size || it->size == size ? std::string(text.substr(it->station, it->stationLength))
                                             : std::string();
    }
    return {};
}

void WritersRecord::add(const std::string &path, const std::string &claim, const std::string &station,
                        std::optional<std::uint64_t> size, bool added) const {
    auto [it, fresh] = lines_.try_emplace(key(path, claim));
    if (fresh)
        ++paths_[path];
    it->second.order = next_++;
    it->second.station = station;
    it->second.size = size;
    it->second.added = it->second.added || added;
    it->second.part = partOf(path);
    if (added)
        parts_[it->second.part].touched = true;
}

std::string WritersRecord::writerOf(const std::string &path, const std::string &hash) const {
    return latest(path, hash);
}

std::string WritersRecord::writerOf(const std::string &path, const std::string &hash,
                                    const Standing &standing) const {
    std::string writer = latest(path, hash);
    if (!writer.empty() || broken_)
        return writer;
    return latest(path, stampClaim(standing.mtimeSeconds, standing.mtimeNanoseconds), standing.size);
}

bool WritersRecord::mentions(const std::string &path) const {
    // A record that can't be read mentions every path: nothing is taken for unclaimed.
    if (!loadPart(partOf(path)))
        return true;
    if (paths_.count(path) != 0)
        return true;
    const Part &part = parts_[partOf(path)];
    const std::string_view text(part.text);
    return std::any_of(part.entries.begin(), part.entries.end(), [&](const Part::Entry &entry) {
        return text.substr(entry.path, entry.pathLength) == path;
    });
}

void WritersRecord::note(const std::string &path, const std::string &station, const std::string &hash,
                         std::optional<std::uint64_t> size) {
    loadPart(partOf(path));
    add(path, hash, station, size, true);
}

void WritersRecord::noteCarried(const std::string &path, const std::string &station,
                                const Standing &standing) {
    loadPart(partOf(path));
    add(path, stampClaim(standing.mtimeSeconds, standing.mtimeNanoseconds), station, standing.size, true);
}

std::string WritersRecord::claimLine(std::string_view path, std::string_view station,
                                     std::optional<std::uint64_t> size, std::string_view claim) {
    std::string text = std::to_string(path.size());
    text += ' ';
    text += std::to_string(station.size());
    text += ' ';
    text += size ? std::to_string(*size) : std::string("-");
    text += ' ';
    text += claim;
    text += '\n';
    text += path;
    text += station;
    text += '\n';
    return text;
}

int WritersRecord::save(int receivingFd, mode_t mode, const StandingAt &standingAt) {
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
    // The lines of the parts to write, in one pass: those with lines added, and, read in the first form,
    // every part that holds a line.
    std::vector<std::vector<PartLine>> linesOf(kParts);
    for (const auto &[lineKey, line] : lines_) {
        if (parts_[line.part].touched || firstForm_)
            linesOf[line.part].emplace_back(&lineKey, &line);
    }
    std::vector<std::uint64_t> retired(kParts, 0);
    for (std::size_t index = 0; index < kParts; ++index) {
        if (linesOf[index].empty())
            continue;
        const Part &part = parts_[index];
        const bool wasListed = part.listed;
        const std::uint64_t generation = part.generation;
        if (const int error = writePart(parts.get(), index, linesOf[index], mode, standingAt))
            return error;
        if (wasListed && part.generation != generation)
            retired[index] = generation;
    }
    if (::fsync(parts.get()) != 0)
        return errno;
    if (const int error = writeIndex(receivingFd, mode))
        return error;
    // Parts compacted away are no longer named, so no longer read.
    for (std::size_t index = 0; index < kParts; ++index) {
        if (retired[index] != 0)
            ::unlinkat(parts.get(), partName(index, retired[index]).c_str(), 0);
    }
    for (auto &[lineKey, line] : lines_)
        line.added = false;
    for (Part &part : parts_)
        part.touched = false;
    missing_ = false;
    firstForm_ = false;
    return 0;
}

// Appends the part's new lines, or writes it anew under its next generation when it has grown past twice
// its compacted size (or is new, or comes from the first form).
int WritersRecord::writePart(int partsFd, std::size_t index, std::vector<PartLine> &ordered, mode_t mode,
                             const StandingAt &standingAt) {
    Part &part = parts_[index];
    std::sort(ordered.begin(), ordered.end(),
              [](const auto &a, const auto &b) { return a.second->order < b.second->order; });
    const auto lineOf = [](const std::string &lineKey, const Line &line) {
        const std::size_t split = lineKey.find('\0');
        return claimLine(std::string_view(lineKey).substr(0, split), line.station, line.size,
                         std::string_view(lineKey).substr(split + 1));
    };
    std::string added;
    for (const auto &[lineKey, line] : ordered) {
        if (line->added)
            added += lineOf(*lineKey, *line);
    }
    const bool anew = !part.listed || firstForm_ ||
                      part.text.size() + added.size() > std::max(kCompactFrom, 2 * part.compacted);
    if (!anew) {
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
        if (error == 0 && ::fsync(file.get()) != 0)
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
    // Written anew: the latest line of each path and claim read whose file still stands as claimed, and
    // every line added since the read.
    const auto stands = [&](const std::string &path, std::optional<std::uint64_t> size) {
        const std::optional<Standing> standing = standingAt(path);
        return standing && (!size || *size == standing->size);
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
        if (latestRead[lineKey] != i || lines_.count(lineKey) != 0 || !stands(path, entry.size))
            continue;
        text += claimLine(path, read.substr(entry.station, entry.stationLength), entry.size,
                          read.substr(entry.claim, entry.claimLength));
    }
    for (const auto &[lineKey, line] : ordered) {
        if (!line->added && !stands(lineKey->substr(0, lineKey->find('\0')), line->size))
            continue;
        text += lineOf(*lineKey, *line);
    }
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
    int error = ::fchmod(out.get(), mode & 0666) == 0 ? 0 : errno;
    if (error == 0)
        error = writeAll(out.get(), text);
    if (error == 0 && ::fsync(out.get()) != 0)
        error = errno;
    if (::close(out.release()) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(partsFd, partName(index, generation).c_str(), 0);
        return error;
    }
    part.listed = true;
    part.generation = generation;
    part.length = text.size();
    part.compacted = text.size();
    part.hashing = hashingOf(text);
    part.sha = hexSoFar(part.hashing.get());
    part.text = std::move(text);
    // Read again from what was written (what this process added is among its lines as well).
    part.entries.clear();
    if (!parseClaims(part.text, std::string(kPartHeader).size(), index, nullptr))
        return EIO;
    return part.sha.empty() ? EIO : 0;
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
    int error = ::fchmod(out.get(), mode & 0666) == 0 ? 0 : errno;
    if (error == 0)
        error = writeAll(out.get(), text);
    if (error == 0 && ::fsync(out.get()) != 0)
        error = errno;
    if (::close(out.release()) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::renameat(receivingFd, temporary.c_str(), receivingFd, fileName) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(receivingFd, temporary.c_str(), 0);
        return error;
    }
    ::fsync(receivingFd);
    return 0;
}

namespace {

// Whether a regular file below `dirFd` (never followed, never waited on) starts with `header`.
bool startsWith(int dirFd, const char *name, const std::string &header) {
    std::string start;
    return readFileStart(dirFd, name, header.size(), header.size(), false, start) == 0 && start == header;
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

// "writers.new-<pid>-<n>": the pid, or 0.
pid_t temporaryOf(const std::string &name) {
    const std::string prefix = kIndexTemporary;
    if (name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    std::size_t at = prefix.size();
    std::uint64_t pid = 0;
    std::uint64_t n = 0;
    if (!readNumber(name + '\n', at, '-', 1u << 30, pid) ||
        !readNumber(name + '\n', at, '\n', kLargestNumber, n))
        return 0;
    return pid_t(pid);
}

} // namespace

void WritersRecord::sweepLeftovers(int receivingFd) const {
    if (broken_)
        return;
    for (const std::string &name : namesIn(receivingFd)) {
        const pid_t pid = temporaryOf(name);
        // Of a process that is gone (one of another account counts as there).
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        if (startsWith(receivingFd, name.c_str(), kHeader) ||
            startsWith(receivingFd, name.c_str(), kFirstHeader))
            ::unlinkat(receivingFd, name.c_str(), 0);
    }
    // Parts only where the record was read as an index: a first form names none.
    if (missing_ || firstForm_)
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
        if (partShaped && named.count(name) == 0 && startsWith(parts.get(), name.c_str(), kPartHeader))
            ::unlinkat(parts.get(), name.c_str(), 0);
    }
}
