/*
 * Reads the three older file forms of the record and hands each claim to a callback as soon as its
 * lines parse. read() picks the form from the first line: the first form is a single file walked
 * by readFirstForm(), while for the other two parseIndex() checks the index and readPart() then
 * walks each part it names. All claims go through readClaim(), fed by a Stream that also hashes
 * what it hands out. Checksums are compared only after the claims they cover were handed on, so a
 * caller must look at the returned Reading before relying on what it received.
 */
#include "ReceiveTool/WritersRecordOldForms.h"

#include "Copy/Fd.h"
#include "Copy/Sha256.h"
#include "ReceiveTool/WritersRecordFormat.h"

#include <cerrno>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace WritersRecordFormat;

namespace {

constexpr const char *kSecondPartHeader = "kestrune writers part 2\n";
constexpr const char *kPartHeader = "kestrune writers part 3\n";
constexpr std::size_t kParts = 256;
// The first line of a claim: two lengths, a size, an away and a claim.
constexpr std::size_t kLongestHead = 256;
// The largest count of looks a third-form away field may hold; a larger one makes the claim
// malformed.
constexpr std::uint32_t kMostAway = 4;

// FNV-1a of the bytes, folded to a byte, as the parts were chosen.
std::size_t foldedHash(std::string_view bytes) {
    // The three shifts below bring all eight bytes of the hash into the lowest one. For no bytes
    // at all the start value folds to 0xe1, so photos outside any folder belong to part 225 of the
    // third form.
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

// The bytes of one file, a buffer at a time, up to a limit, with the SHA-256 of what was taken up to the
// last mark: a record of any size is read in the memory of its longest line.
class Stream {
public:
    Stream(int fd, std::uint64_t limit) : fd_(fd), left_(limit), buffer_(1u << 16, '\0') {}
    int error() const { return error_; }
    bool byte(char &c) {
        // Refills only once the buffer is used up; false means the limit, the end of the file or a
        // read error, which error() tells apart.
        if (at_ == end_ && !refill())
            return false;
        c = buffer_[at_++];
        return true;
    }
    // Up to the next newline (not kept), at most `most` bytes before it.
    bool line(std::string &out, std::size_t most) {
        out.clear();
        char c = 0;
        while (byte(c)) {
            if (c == '\n')
                return true;
            // Checked after the newline test, so a line of exactly `most` bytes passes and one
            // byte more fails.
            if (out.size() >= most)
                return false;
            out += c;
        }
        return false;
    }
    // For fields whose length is given beforehand, which may themselves contain newlines.
    bool exactly(std::size_t length, std::string &out) {
        out.clear();
        while (out.size() < length) {
            if (at_ == end_ && !refill())
                return false;
            const std::size_t take = std::min(length - out.size(), end_ - at_);
            out.append(buffer_, at_, take);
            at_ += take;
        }
        return true;
    }
    // A read error is not an end. error_ is never cleared, so after one failed read this stays
    // false and the reading can't pass as complete.
    bool atEnd() { return at_ == end_ && !refill() && error_ == 0; }
    // Hashes everything taken since the last mark: first what earlier refills saved in carry_,
    // then the taken stretch of the current buffer. The order matters, as carry_ holds the older
    // bytes.
    void mark() {
        hashing_.update(carry_.data(), carry_.size());
        hashing_.update(buffer_.data() + pending_, at_ - pending_);
        carry_.clear();
        pending_ = at_;
    }
    std::string digestAtMark() {
        // Asks for the digest so far, so hashing can go on afterwards. An empty string means there
        // was none, and it must not count as a match.
        const std::optional<Sha256::Digest> digest = hashing_.soFar();
        return digest ? Sha256::hex(*digest) : std::string();
    }

private:
    bool refill() {
        // What was taken since the mark waits to be hashed; a line at most.
        carry_.append(buffer_, pending_, end_ - pending_);
        // All three positions go back to 0 even when nothing more is read, so a further call saves
        // no bytes twice.
        at_ = end_ = pending_ = 0;
        if (left_ == 0)
            return false;
        for (;;) {
            // Never asks for more than left_, so bytes beyond the limit given at construction are
            // neither parsed nor hashed.
            const ssize_t got = ::read(fd_, buffer_.data(), std::min<std::uint64_t>(buffer_.size(), left_));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                error_ = errno;
            if (got <= 0)
                return false;
            end_ = std::size_t(got);
            left_ -= std::uint64_t(got);
            return true;
        }
    }

    int fd_;
    std::uint64_t left_;
    Sha256 hashing_;
    std::string buffer_;
    std::string carry_;
    std::size_t at_ = 0, end_ = 0, pending_ = 0;
    int error_ = 0;
};

enum class Form { first, second, third };

bool number(const std::string &text, std::size_t &at, char until, std::uint64_t largest, std::uint64_t &out) {
    return readNumber(text, at, until, largest, out);
}

// One claim whose first line is `head`; its path and station follow. `part`: the part it must belong to.
bool readClaim(Stream &in, const std::string &head, Form form, std::size_t part,
               WritersRecordOldForms::Claim &claim) {
    // The newline that line() dropped is put back so that the last field has an end. In the third
    // form "10 4 512 2.1700000000 <claim>" gives a path of 10 bytes, a station of 4, size 512,
    // away twice since 1700000000; "2024/a.jpgdesk" and a newline then follow.
    const std::string text = head + '\n';
    std::size_t at = 0;
    std::uint64_t pathLength = 0;
    std::uint64_t stationLength = 0;
    if (!number(text, at, ' ', kLongestField, pathLength) ||
        !number(text, at, ' ', kLongestField, stationLength))
        return false;
    // The caller reuses one Claim for all lines, so the optional fields are reset or a value from
    // the line before would show through.
    claim.size.reset();
    claim.awayCount = 0;
    claim.awaySince = 0;
    if (form != Form::first) {
        std::uint64_t value = 0;
        if (text.compare(at, 2, "- ") == 0)
            at += 2;
        else if (number(text, at, ' ', kLargestNumber, value))
            claim.size = value;
        else
            return false;
    }
    if (form == Form::third && text.compare(at, 2, "- ") == 0) {
        at += 2;
    } else if (form == Form::third) {
        std::uint64_t times = 0;
        std::uint64_t since = 0;
        // "-" is the only way to write "not away", so a count of 0 is malformed; 1 to 4 are
        // accepted.
        if (!number(text, at, '.', kMostAway, times) || times == 0 ||
            !number(text, at, ' ', kLargestNumber, since))
            return false;
        claim.awayCount = std::uint32_t(times);
        claim.awaySince = std::int64_t(since);
    }
    // Whatever is left of the line, without the newline added above; a stray extra field therefore
    // ends up here and fails the check below.
    claim.claim = text.substr(at, text.size() - 1 - at);
    if (!isHash(claim.claim) && !(form != Form::first && isStampClaim(claim.claim)))
        return false;
    char newline = 0;
    // The lengths decide where path and station end, and the closing newline confirms them: a
    // wrong length makes this check fail or the next head unreadable.
    if (pathLength == 0 || stationLength == 0 || !in.exactly(pathLength, claim.path) ||
        !in.exactly(stationLength, claim.station) || !in.byte(newline) || newline != '\n' ||
        claim.path.find('\0') != std::string::npos)
        return false;
    // A part holds the lines of its own paths only.
    return (form != Form::third || WritersRecordOldForms::partOf(claim.path) == part) &&
           (form != Form::second || WritersRecordOldForms::partOfWholePath(claim.path) == part);
}

using Each = std::function<bool(const WritersRecordOldForms::Claim &)>;
using WritersRecordOldForms::Outcome;
using WritersRecordOldForms::Reading;

// Errors about access, the device or exhausted resources say nothing about the bytes, so the
// record may still be right. The rest, such as ENOENT for a part the index names or ELOOP for a
// link, count as damage.
Outcome faultOf(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EIO:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
        return Outcome::unreadable;
    default:
        return Outcome::damaged;
    }
}

// A regular file below `dirFd`, opened never following a link nor waiting on a pipe; -1 with errno.
int openRegular(int dirFd, const char *name, struct stat &st) {
    // O_NONBLOCK keeps the open from waiting on a pipe before fstat can turn it down.
    Fd file(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return -1;
    if (::fstat(file.get(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // The descriptor passes to the caller, which must put it in an Fd of its own.
    return file.release();
}

// Turns the callback's answer into the reading's result. True means stop, and callers then return
// at once so that their own closing steps don't overwrite ECANCELED.
bool stopped(Reading &reading, bool going) {
    if (!going) {
        reading.outcome = Outcome::unreadable;
        reading.error = ECANCELED;
    }
    return !going;
}

void readFirstForm(int fd, const struct stat &st, const Each &each, Reading &reading) {
    Stream in(fd, std::uint64_t(st.st_size));
    std::string head;
    // read() has already checked this header; it is taken again because the closing checksum
    // covers it.
    in.line(head, kLongestHead);
    in.mark();
    WritersRecordOldForms::Claim claim;
    for (;;) {
        if (!in.line(head, kLongestHead))
            break;
        if (head.compare(0, 4, "end ") == 0) {
            // The last mark stands after the last claim, so the digest leaves out this "end" line,
            // though it has already been taken from the stream.
            const std::string sum = in.digestAtMark();
            std::size_t at = 4;
            std::uint64_t said = 0;
            const std::string text = head + '\n';
            // Whole only if the count, the checksum and the end of the file all agree; bytes after
            // the "end" line make it damaged.
            if (number(text, at, ' ', kLargestNumber, said) && said == reading.claims &&
                text.compare(at, std::string::npos, sum + '\n') == 0 && !sum.empty() && in.atEnd())
                reading.outcome = Outcome::whole;
            break;
        }
        if (!readClaim(in, head, Form::first, kParts, claim))
            break;
        in.mark();
        ++reading.claims;
        if (stopped(reading, each(claim)))
            return;
    }
    // Also reached when the file stops without an "end" line, which is how a cut-off record comes
    // out as damaged.
    if (reading.outcome != Outcome::whole)
        reading.outcome = in.error() != 0 ? faultOf(in.error()) : Outcome::damaged;
    reading.error = in.error() != 0 ? in.error() : reading.outcome == Outcome::whole ? 0 : EINVAL;
}

struct PartEntry {
    std::size_t index;
    std::uint64_t generation;
    std::uint64_t length;
    std::string sha;
};

// The parts an index names, in its order; false when it is garbled.
bool parseIndex(const std::string &text, bool &pastUnknown, std::vector<PartEntry> &parts) {
    // The headers of the second and third forms are equally long, so this offset suits both.
    std::size_t at = std::string("kestrune writers record 3\n").size();
    const std::string past = "past unknown\n";
    if (text.compare(at, past.size(), past) == 0) {
        // Written straight into the caller's reading, so it stays set even when the index later
        // proves garbled.
        pastUnknown = true;
        at += past.size();
    }
    bool seen[kParts] = {};
    while (at < text.size()) {
        if (text.compare(at, 4, "end ") == 0) {
            const std::size_t bodyEnd = at;
            at += 4;
            std::uint64_t said = 0;
            if (!number(text, at, ' ', kParts, said) || said != parts.size())
                return false;
            const std::string sum = text.substr(at, kHashLength);
            at += kHashLength;
            // isHash() comes first because it fails on a shortened sum, before `at` is used as an
            // index. The sum covers everything up to the "end" line, and nothing may follow that
            // line.
            return isHash(sum) && at + 1 == text.size() && text[at] == '\n' &&
                   sum == sha256Hex(std::string_view(text).substr(0, bodyEnd));
        }
        // Eight bytes are "part ", two hex digits and a space, which keeps the reads below inside
        // the text.
        if (text.compare(at, 5, "part ") != 0 || at + 8 > text.size())
            return false;
        at += 5;
        std::size_t index = 0;
        for (char c : text.substr(at, 2)) {
            // Lower case only, as partName() writes it: "e1" becomes 14 * 16 + 1 = 225, and
            // partName() turns that back into "e1".
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return false;
            index = index * 16 + std::size_t(digit);
        }
        at += 2;
        PartEntry entry{index, 0, 0, {}};
        // Read to check the line's form and to get past it; nothing else uses it.
        std::uint64_t compacted = 0;
        if (text[at++] != ' ' || !number(text, at, ' ', kLargestNumber, entry.generation) ||
            !number(text, at, ' ', kLargestNumber, entry.length) ||
            !number(text, at, ' ', kLargestNumber, compacted))
            return false;
        entry.sha = text.substr(at, kHashLength);
        at += kHashLength;
        // A part may be listed once only, and a length of 0 could not even hold the part's header.
        if (seen[index] || !isHash(entry.sha) || at >= text.size() || text[at] != '\n' || entry.length == 0)
            return false;
        seen[index] = true;
        ++at;
        parts.push_back(std::move(entry));
    }
    // The text ran out before an "end" line.
    return false;
}

// One part, its first `length` bytes, against the SHA-256 the index gives.
bool readPart(int partsFd, const PartEntry &part, Form form, const Each &each, Reading &reading) {
    struct stat st {};
    Fd file(partsFd < 0 ? -1 : openRegular(partsFd, partName(part.index, part.generation).c_str(), st));
    // A file longer than the index says is fine, since only the first part.length bytes count; a
    // shorter one has lost some of them.
    if (!file.valid() || std::uint64_t(st.st_size) < part.length) {
        const int error = file.valid() || partsFd < 0 ? EINVAL : errno;
        reading.outcome = faultOf(error);
        reading.error = error;
        return false;
    }
    Stream in(file.get(), part.length);
    const std::string header = form == Form::second ? kSecondPartHeader : kPartHeader;
    std::string head;
    bool ok = in.line(head, kLongestHead) && head + '\n' == header;
    WritersRecordOldForms::Claim claim;
    // After a read error atEnd() is false, so line() is tried again instead of the loop ending as
    // if the part were complete.
    while (ok && !in.atEnd()) {
        // The longest valid head has 118 characters (5 and 5 digits, 19 for the size, 1 and 19 for
        // the away, 64 for the claim, with separators), well within kLongestHead.
        ok = in.line(head, kLongestHead) && readClaim(in, head, form, part.index, claim);
        if (!ok)
            break;
        ++reading.claims;
        if (stopped(reading, each(claim)))
            return false;
    }
    in.mark();
    // The single mark covers the header and all claims. part.sha passed isHash() in parseIndex(),
    // so an empty digest can't equal it.
    if (ok && in.digestAtMark() == part.sha)
        return true;
    reading.outcome = in.error() != 0 ? faultOf(in.error()) : Outcome::damaged;
    reading.error = in.error() != 0 ? in.error() : EINVAL;
    return false;
}

} // namespace

namespace WritersRecordOldForms {

std::size_t partOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    // Paths in one folder share a part. Without a slash the empty folder is hashed, not the file
    // name.
    return foldedHash(std::string_view(path).substr(0, slash == std::string::npos ? 0 : slash));
}

std::size_t partOfWholePath(const std::string &path) {
    return foldedHash(path);
}

Reading read(int receivingFd, const std::function<bool(const Claim &)> &each) {
    Reading reading;
    struct stat st {};
    Fd file(openRegular(receivingFd, kIndexName, st));
    if (!file.valid()) {
        // With no file there, the reading keeps its initial outcome, `none`.
        if (errno != ENOENT) {
            reading.outcome = faultOf(errno);
            reading.error = errno;
        }
        return reading;
    }
    std::string start;
    // 64 bytes are enough for a header with the largest form number: 24 characters, up to 19
    // digits and a newline.
    Stream peek(file.get(), 64);
    peek.line(start, 64);
    start += '\n';
    if (start == "kestrune writers record 1\n") {
        // The peek moved the file position, and readFirstForm() reads through the same descriptor.
        if (::lseek(file.get(), 0, SEEK_SET) != 0) {
            reading.outcome = Outcome::unreadable;
            reading.error = errno;
            return reading;
        }
        readFirstForm(file.get(), st, each, reading);
        return reading;
    }
    const bool second = start == "kestrune writers record 2\n";
    std::string text;
    std::size_t at = std::string("kestrune writers record ").size();
    std::uint64_t form = 0;
    // "record 4" is a later form and is left alone, while "record 0" or a number with a leading
    // zero goes on to be called damaged.
    if (start.compare(0, at, "kestrune writers record ") == 0 &&
        readNumber(start, at, '\n', kLargestNumber, form) && form > 3) {
        reading.outcome = Outcome::later;
        reading.error = EINVAL;
        return reading;
    }
    std::vector<PartEntry> parts;
    // With `exact` set the length of 0 is replaced by the file's size; an index above
    // kLargestIndex fails with EINVAL and so counts as damaged.
    const int error = readFileStart(receivingFd, kIndexName, 0, kLargestIndex, true, text);
    if (error != 0 || !(second || start == "kestrune writers record 3\n") ||
        !parseIndex(text, reading.pastUnknown, parts)) {
        reading.outcome = error != 0 ? faultOf(error) : Outcome::damaged;
        reading.error = error != 0 ? error : EINVAL;
        return reading;
    }
    Fd partsFolder(::openat(receivingFd, kPartFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Stops at the first bad part. Claims from the parts before it, and from its own start, have
    // been handed on by then.
    for (const PartEntry &part : parts) {
        if (!readPart(partsFolder.get(), part, second ? Form::second : Form::third, each, reading))
            return reading;
    }
    reading.outcome = Outcome::whole;
    return reading;
}

} // namespace WritersRecordOldForms
