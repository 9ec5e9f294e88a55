/*
 * Lists a folder's entries and finds among them names that differ only in letter case or in how
 * accents are composed. list returns the names in byte order, which holds needs for its binary
 * search and which decides the twin that twinOf picks first. twinOf compares by foldKey, which
 * goes through ICU for names beyond ASCII and lowers A–Z itself for the rest.
 */
#include "Copy/ArchiveNameList.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Accents composed, then letter case folded in full, as one key; nothing when the bytes are no UTF-8 a
// disk could take apart (those are compared byte for byte).
std::optional<std::string> foldedUnicode(const std::string &name) {
    UErrorCode status = U_ZERO_ERROR;
    // UTF-8 never turns into more UTF-16 units than it has bytes, so the byte count is enough; the
    // extra unit leaves room for a terminator.
    std::u16string utf16(name.size() + 1, u'\0');
    int32_t length = 0;
    u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &length, name.data(),
                  static_cast<int32_t>(name.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    utf16.resize(static_cast<size_t>(length));
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Composing never more than triples a string, nor does folding.
    std::u16string composed(utf16.size() * 3 + 1, u'\0');
    length = unorm2_normalize(nfc, utf16.data(), static_cast<int32_t>(utf16.size()), composed.data(),
                              static_cast<int32_t>(composed.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    composed.resize(static_cast<size_t>(length));
    std::u16string folded(composed.size() * 3 + 1, u'\0');
    length = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), composed.data(),
                           static_cast<int32_t>(composed.size()), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    folded.resize(static_cast<size_t>(length));
    // One UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for its two
    // units.
    std::string out(folded.size() * 3 + 1, '\0');
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, folded.data(),
                static_cast<int32_t>(folded.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
}

} // namespace

namespace ArchiveNames {

std::optional<std::vector<std::string>> list(int folderFd) {
    // A descriptor of its own: the listing moves its offset.
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        // close may change errno, and the caller is to see why fdopendir failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared before each
        // call, tells them apart, so a listing cut short is not returned as a complete one.
        errno = 0;
        const struct dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool holds(const std::vector<std::string> &sorted, const std::string &name) {
    return std::binary_search(sorted.begin(), sorted.end(), name);
}

std::string foldKey(const std::string &name) {
    // Full folding changes nothing in ASCII but A–Z, so ICU can be skipped and the keys still
    // agree: "STRASSE" and "Straße" both give "strasse".
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    if (!ascii)
        if (std::optional<std::string> folded = foldedUnicode(name))
            return *std::move(folded);
    // Reached for ASCII names and for bytes that are no UTF-8; in the latter only A–Z changes and
    // the other bytes stay.
    std::string key = name;
    for (char &c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

std::string twinOf(const std::vector<std::string> &sorted, const std::string &name) {
    const std::string key = foldKey(name);
    for (const std::string &other : sorted)
        if (other != name && foldKey(other) == key)
            return other;
    return {};
}

} // namespace ArchiveNames
