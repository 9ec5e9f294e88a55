#include "ReceiveTool/WritersRecord.h"

#include "Copy/Fd.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kHeader = "kestrune writers record 1\n";
constexpr std::size_t kHashLength = 64;
// No path or station name of a file system is longer.
constexpr std::size_t kLongestField = 1u << 16;

std::string sha256Hex(const std::string &bytes) {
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

bool isHash(const std::string &text) {
    return text.size() == kHashLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A decimal number up to `until` at `at`, no sign, no leading zero but "0" itself.
bool readNumber(const std::string &text, std::size_t &at, char until, std::size_t largest, std::size_t &out) {
    const std::size_t start = at;
    out = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        out = out * 10 + static_cast<std::size_t>(text[at] - '0');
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

int writeAll(int fd, const std::string &bytes) {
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

} // namespace

std::string WritersRecord::key(const std::string &path, const std::string &hash) {
    // No path holds a NUL.
    std::string out = path;
    out += '\0';
    out += hash;
    return out;
}

bool WritersRecord::load(int receivingFd) {
    lines_.clear();
    paths_.clear();
    next_ = 0;
    bytes_ = 0;
    broken_ = false;
    // Never waiting on a pipe planted under its name.
    Fd file(::openat(receivingFd, fileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        broken_ = errno != ENOENT;
        return !broken_;
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::size_t>(st.st_size) > kLargest) {
        broken_ = true;
        return false;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    char extra = 0;
    if (got != text.size() || ::read(file.get(), &extra, 1) != 0 || !parse(text)) {
        lines_.clear();
        paths_.clear();
        broken_ = true;
        return false;
    }
    bytes_ = text.size();
    return true;
}

bool WritersRecord::parse(const std::string &text) {
    const std::string header = kHeader;
    if (text.compare(0, header.size(), header) != 0)
        return false;
    std::size_t at = header.size();
    std::size_t count = 0;
    while (at < text.size()) {
        if (text.compare(at, 4, "end ") == 0) {
            const std::size_t bodyEnd = at;
            at += 4;
            std::size_t said = 0;
            if (!readNumber(text, at, ' ', std::size_t(1) << 40, said) || said != count)
                return false;
            const std::string sum = text.substr(at, kHashLength);
            at += kHashLength;
            return isHash(sum) && at + 1 == text.size() && text[at] == '\n' &&
                   sum == sha256Hex(text.substr(0, bodyEnd));
        }
        std::size_t pathLength = 0;
        std::size_t stationLength = 0;
        if (!readNumber(text, at, ' ', kLongestField, pathLength) ||
            !readNumber(text, at, ' ', kLongestField, stationLength))
            return false;
        const std::string hash = text.substr(at, kHashLength);
        at += kHashLength;
        if (!isHash(hash) || at >= text.size() || text[at] != '\n')
            return false;
        ++at;
        if (pathLength == 0 || stationLength == 0 || text.size() - at < pathLength + stationLength + 1)
            return false;
        const std::string path = text.substr(at, pathLength);
        at += pathLength;
        const std::string station = text.substr(at, stationLength);
        at += stationLength;
        if (text[at] != '\n' || path.find('\0') != std::string::npos)
            return false;
        ++at;
        note(path, station, hash);
        ++count;
    }
    // No trailer: cut short.
    return false;
}

std::string WritersRecord::writerOf(const std::string &path, const std::string &hash) const {
    const auto it = lines_.find(key(path, hash));
    return it == lines_.end() ? std::string() : it->second.station;
}

void WritersRecord::note(const std::string &path, const std::string &station, const std::string &hash) {
    auto [it, added] = lines_.try_emplace(key(path, hash));
    if (added)
        ++paths_[path];
    it->second.order = next_++;
    it->second.station = station;
}

int WritersRecord::save(int receivingFd, mode_t mode,
                        const std::function<bool(const std::string &)> &stillThere) {
    std::vector<std::pair<const std::string *, const Line *>> ordered;
    ordered.reserve(lines_.size());
    const bool trim = bytes_ > kTrimAbove;
    for (const auto &[lineKey, line] : lines_) {
        if (trim && !stillThere(lineKey.substr(0, lineKey.find('\0'))))
            continue;
        ordered.emplace_back(&lineKey, &line);
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const auto &a, const auto &b) { return a.second->order < b.second->order; });
    std::string text = kHeader;
    for (const auto &[keyOf, line] : ordered) {
        const std::string &lineKey = *keyOf;
        const std::size_t split = lineKey.find('\0');
        const std::string_view path(lineKey.data(), split);
        const std::string_view hash(lineKey.data() + split + 1, lineKey.size() - split - 1);
        text += std::to_string(path.size());
        text += ' ';
        text += std::to_string(line->station.size());
        text += ' ';
        text += hash;
        text += '\n';
        text += path;
        text += line->station;
        text += '\n';
    }
    const std::string sum = sha256Hex(text);
    if (sum.empty())
        return EIO;
    text += "end " + std::to_string(ordered.size()) + " " + sum + "\n";

    static std::atomic<unsigned> counter{0};
    std::string temporary;
    Fd out;
    for (int attempt = 0; attempt < 16 && !out.valid(); ++attempt) {
        temporary = std::string(fileName) + ".new-" + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1));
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
    bytes_ = text.size();
    return 0;
}
