/*
 * Turns a station folder's identifier into a small two-line text and back, and stores that text as
 * a file in a folder the caller holds open. Writing checks the identifier first and puts the
 * finished file in place by a rename; reading limits the file's size and then holds its bytes to
 * the exact form that encoding gives. The file is reached through the folder's descriptor, not a
 * path, so a folder swapped at the path meanwhile changes nothing.
 */
#include "Copy/StationFolderMark.h"

#include "Copy/Fd.h"

#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kMarkFirstLine = "kestrune station folder mark 1";

} // namespace

std::string StationFolderMark::encode(const std::string &id) {
    return std::string(kMarkFirstLine) + '\n' + id + '\n';
}

bool StationFolderMark::isIdentifier(const std::string &id) {
    if (id.size() != 36)
        return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        // The dashes of the 8-4-4-4-12 form stand at these indexes; the other places take digits
        // and A to F, so lower-case hex is refused.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

std::optional<std::string> StationFolderMark::decode(const std::string &text) {
    const std::string first = std::string(kMarkFirstLine) + '\n';
    // 37 is the identifier's 36 characters and its newline. An exact size refuses a file cut short
    // as well as one with a line too many.
    if (text.size() != first.size() + 37 || text.compare(0, first.size(), first) != 0 || text.back() != '\n')
        return std::nullopt;
    const std::string id = text.substr(first.size(), 36);
    if (!isIdentifier(id))
        return std::nullopt;
    return id;
}

std::string StationFolderMark::newIdentifier() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return std::string();
    // Sets the version and variant bits of a random UUID: 0xA7 in byte 6 becomes 0x47, and 0xF1 in
    // byte 8 becomes 0xB1.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    std::string id;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", unsigned(bytes[i]));
        id += pair;
    }
    return id;
}

StationFolderMark::Found StationFolderMark::readFrom(int folderFd, std::string &id) {
    Fd file(::openat(folderFd, fileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A link or a refused permission is not "absent": something stands there.
    if (!file.valid())
        return errno == ENOENT ? Found::absent : Found::unreadable;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || std::size_t(st.st_size) > kLargestMark)
        return Found::unreadable;
    std::string text;
    // One byte over the limit, so a file that grew after the fstat ends the loop and fails in
    // decode().
    char buffer[kLargestMark + 1];
    while (text.size() <= kLargestMark) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Found::unreadable;
        if (got == 0)
            break;
        text.append(buffer, std::size_t(got));
    }
    const std::optional<std::string> decoded = decode(text);
    if (!decoded)
        return Found::unreadable;
    id = *decoded;
    return Found::read;
}

bool StationFolderMark::writeInto(int folderFd, const std::string &id) {
    if (!isIdentifier(id))
        return false;
    // The process id keeps programs writing at the same time apart. A leftover of that name goes
    // first, or O_EXCL would fail on it.
    const std::string temporary = std::string(fileName) + ".new-" + std::to_string(::getpid());
    ::unlinkat(folderFd, temporary.c_str(), 0);
    Fd file(
        ::openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid())
        return false;
    const std::string text = encode(id);
    // Readable by every account of the group whatever the umask: each account's receive reads it.
    const bool written = ::fchmod(file.get(), 0644) == 0 &&
                         ::write(file.get(), text.data(), text.size()) == ssize_t(text.size()) &&
                         ::fsync(file.get()) == 0 && ::close(file.release()) == 0;
    if (!written || ::renameat(folderFd, temporary.c_str(), folderFd, fileName) != 0) {
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return false;
    }
    return true;
}
