#include "ReceiveTool/WritersRecord.h"

#include "ReceiveTool/WritersRecordFormat.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace WritersRecordFormat;

std::string WritersRecord::key(const std::string &path, const std::string &claim) {
    // No path holds a NUL.
    std::string out = path;
    out += '\0';
    out += claim;
    return out;
}

namespace {

// FNV-1a of the bytes, folded to a byte: cheap for every line a part's reading checks, and the same on
// every machine.
std::size_t foldedHash(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    hash ^= hash >> 32;
    hash ^= hash >> 16;
    hash ^= hash >> 8;
    return std::size_t(hash & 0xff);
}

} // namespace

// No regular file, a link, empty, too large or gone: bytes no receive wrote there. Refused access or a
// failing disk: bytes that may be right but can't be had.
WritersRecord::Fault WritersRecord::faultOf(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EIO:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
        return Fault::unreadable;
    default:
        return Fault::bytes;
    }
}

// "kestrune writers record <n>" of a form after this one: a later program's, which may be right.
bool WritersRecord::laterForm(const std::string &text) {
    const std::string start = "kestrune writers record ";
    std::size_t at = start.size();
    std::uint64_t form = 0;
    return text.compare(0, start.size(), start) == 0 && readNumber(text, at, '\n', kLargestNumber, form) &&
           form > 3;
}

std::size_t WritersRecord::partOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return foldedHash(std::string_view(path).substr(0, slash == std::string::npos ? 0 : slash));
}

std::size_t WritersRecord::partOfWholePath(const std::string &path) {
    return foldedHash(path);
}

void WritersRecord::markBroken(Fault fault, int error) const {
    if (!broken_) {
        fault_ = fault;
        faultError_ = error;
    }
    broken_ = true;
}

bool WritersRecord::load(int receivingFd) {
    parts_ = {};
    lines_.clear();
    paths_.clear();
    next_ = 0;
    broken_ = false;
    fault_ = Fault::none;
    faultError_ = 0;
    missing_ = false;
    pastUnknown_ = false;
    carried_ = false;
    earlierParts_.clear();
    refused_.clear();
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
    bool second = false;
    if (error != 0) {
        markBroken(faultOf(error), error);
    } else if (text.compare(0, first.size(), first) == 0) {
        // Read whole, and written anew in parts at the next save.
        carried_ = parseFirstForm(text);
        for (Part &part : parts_)
            part.loaded = true;
        if (!carried_)
            markBroken(Fault::bytes, EINVAL);
    } else if (laterForm(text)) {
        markBroken(Fault::later, EINVAL);
    } else if (text.size() > kLargestIndex || !parseIndex(text, second) || !partsStand()) {
        markBroken(Fault::bytes, EINVAL);
    } else if (second) {
        loadSecondForm();
    }
    if (broken_) {
        lines_.clear();
        paths_.clear();
        parts_ = {};
        carried_ = false;
        earlierParts_.clear();
    }
    return !broken_;
}

// A record of the second form, its parts by a hash of the whole path, is read whole once and written
// anew in parts by folder; its parts go once the new index names the new ones.
bool WritersRecord::loadSecondForm() {
    Fd folder(::openat(receiving_.get(), partFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const std::string header = kSecondPartHeader;
    for (std::size_t index = 0; index < kParts && !broken_; ++index) {
        Part &part = parts_[index];
        part.loaded = true;
        if (!part.listed)
            continue;
        std::string text;
        const std::string name = partName(index, part.generation);
        const int error = folder.valid()
                              ? readFileStart(folder.get(), name.c_str(), part.length, kLargest, false, text)
                              : errno;
        if (error != 0 || sha256Hex(text) != part.sha || text.compare(0, header.size(), header) != 0 ||
            !parseClaims(text, header.size(), index, Form::second, nullptr)) {
            markBroken(faultOf(error), error == 0 ? EINVAL : error);
            return false;
        }
        earlierParts_.push_back(name);
        // Its number goes on, so a part written anew never meets its earlier file's name.
        part.listed = false;
    }
    carried_ = true;
    return true;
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

bool WritersRecord::parseIndex(const std::string &text, bool &second) {
    const std::string header = kHeader;
    const std::string secondHeader = kSecondHeader;
    second = text.compare(0, secondHeader.size(), secondHeader) == 0;
    if (!second && text.compare(0, header.size(), header) != 0)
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
        !parseClaims(text.substr(0, end), header.size(), kParts, Form::first, &count))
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

// Claims from `at` to the end of `text`, each whole: into the part's entries, or (the earlier forms)
// into the lines.
bool WritersRecord::parseClaims(const std::string &text, std::size_t at, std::size_t part, Form form,
                                std::size_t *count) const {
    const bool withSize = form != Form::first;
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
        Away away{};
        if (form == Form::third && text.compare(at, 2, "- ") == 0) {
            at += 2;
        } else if (form == Form::third) {
            std::uint64_t times = 0;
            std::uint64_t since = 0;
            if (!readNumber(text, at, '.', kAwayCompactions, times) || times == 0 ||
                !readNumber(text, at, ' ', kLargestNumber, since))
                return false;
            away = Away{std::uint32_t(times), std::int64_t(since)};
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
        const std::string path(all.substr(at, pathLength));
        at += pathLength;
        const std::size_t stationAt = at;
        at += stationLength;
        // A part holds the lines of its own paths only.
        if (text[at] != '\n' || path.find('\0') != std::string::npos ||
            (form == Form::third && partOf(path) != part) ||
            (form == Form::second && partOfWholePath(path) != part))
            return false;
        ++at;
        if (form == Form::third) {
            Part::Entry entry;
            entry.path = std::uint32_t(pathAt);
            entry.pathLength = std::uint32_t(pathLength);
            entry.station = std::uint32_t(stationAt);
            entry.stationLength = std::uint32_t(stationLength);
            entry.claim = std::uint32_t(claimAt);
            entry.claimLength = std::uint32_t(claimEnd - claimAt);
            entry.size = size;
            entry.away = away;
            parts_[part].entries.push_back(entry);
        } else {
            add(path, std::string(claim), text.substr(stationAt, stationLength), size, false);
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
    const int error = folder.valid() ? readFileStart(folder.get(), partName(index, part.generation).c_str(),
                                                     part.length, kLargest, false, text)
                                     : errno;
    if (error != 0 || !(part.hashing = hashingOf(text)) || hexSoFar(part.hashing.get()) != part.sha ||
        text.compare(0, header.size(), header) != 0) {
        markBroken(faultOf(error), error == 0 ? EINVAL : error);
        return false;
    }
    part.text = std::move(text);
    if (!parseClaims(part.text, header.size(), index, Form::third, nullptr)) {
        markBroken(Fault::bytes, EINVAL);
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
                        std::optional<std::uint64_t> size, bool added, Away away) const {
    auto [it, fresh] = lines_.try_emplace(key(path, claim));
    if (fresh)
        ++paths_[path];
    it->second.order = next_++;
    it->second.station = station;
    it->second.size = size;
    it->second.away = away;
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
                                     std::optional<std::uint64_t> size, Away away, std::string_view claim) {
    std::string text = std::to_string(path.size());
    text += ' ';
    text += std::to_string(station.size());
    text += ' ';
    text += size ? std::to_string(*size) : std::string("-");
    text += ' ';
    text +=
        away.count == 0 ? std::string("-") : std::to_string(away.count) + '.' + std::to_string(away.since);
    text += ' ';
    text += claim;
    text += '\n';
    text += path;
    text += station;
    text += '\n';
    return text;
}
