// The record of who placed what, read from whatever a disk holds under its names: its index, a part the
// index names, or a record of the first form. Whatever the bytes, the reading ends; a record it trusts is
// written back and read back to the same bytes; and a record written by a receive and then cut short
// anywhere, its index or a part, is never trusted as a shorter record.
#include "FuzzCheck.h"

#include "ReceiveTool/WritersRecord.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int folderFd = -1;
std::string fixture;

void put(const std::string &bytes, const std::string &name = WritersRecord::fileName) {
    const std::string path = fixture + "/" + name;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) ||
        std::fclose(file) != 0)
        std::abort();
}

std::string stored(const std::string &name = WritersRecord::fileName) {
    const std::string path = fixture + "/" + name;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        std::abort();
    std::string bytes;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

// Every path holds a file of the size its lines give, or of none.
const auto everyPath = [](const std::string &) { return std::optional<WritersRecord::Standing>(); };

void clear() {
    std::error_code ignored;
    std::filesystem::remove_all(fixture + "/" + WritersRecord::partFolderName, ignored);
    ::unlinkat(folderFd, WritersRecord::fileName, 0);
}

std::string sha256Hex(const std::string &bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

// An index that names one part, 00 of generation 1, holding `part`.
std::string indexFor(const std::string &part) {
    std::string text = "kestrune writers record 3\npart 00 1 " + std::to_string(part.size()) + " " +
                       std::to_string(part.size()) + " " + sha256Hex(part) + "\n";
    return text + "end 1 " + sha256Hex(text) + "\n";
}

bool inPartZero(const std::string &path) {
    return WritersRecord::partOf(path) == 0;
}

// A path whose lines go to part 00.
const std::string &partZeroPath() {
    static const std::string path = [] {
        for (int i = 0;; ++i)
            if (inPartZero("f" + std::to_string(i) + "/p"))
                return "f" + std::to_string(i) + "/p";
    }();
    return path;
}

// A content hash as a receive takes it, lowercase hex, from any bytes.
std::string hashOf(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hash;
    for (unsigned char byte : bytes) {
        hash += digits[byte >> 4];
        hash += digits[byte & 15];
    }
    hash.resize(64, '0');
    return hash;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char name[] = "/tmp/writers-record-fuzz-XXXXXX";
    if (!::mkdtemp(name))
        std::abort();
    fixture = name;
    folderFd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        std::abort();
    std::atexit([] {
        ::close(folderFd);
        std::error_code ignored;
        std::filesystem::remove_all(fixture, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);

    // The input as the index (or a record of the first form).
    clear();
    put(input);
    WritersRecord read;
    if (read.load(folderFd)) {
        FuzzCheck::require(!read.broken(), "a record read is not broken");
        FuzzCheck::require(read.save(folderFd, 0600, everyPath) == 0, "a record read can be written");
        const std::string written = stored();
        WritersRecord again;
        FuzzCheck::require(again.load(folderFd), "a record written is read back");
        FuzzCheck::require(again.save(folderFd, 0600, everyPath) == 0 && stored() == written,
                           "a record read back is written to the same bytes");
    }

    // The input as a part that the index names whole.
    clear();
    ::mkdirat(folderFd, WritersRecord::partFolderName, 0700);
    put(input, std::string(WritersRecord::partFolderName) + "/00.1");
    put(indexFor(input));
    WritersRecord withPart;
    if (withPart.load(folderFd)) {
        const bool mentioned = withPart.mentions(partZeroPath());
        (void)mentioned;
        if (!withPart.broken()) {
            withPart.note(partZeroPath(), "S", hashOf(input), 1);
            FuzzCheck::require(withPart.save(folderFd, 0600, everyPath) == 0, "a part read can be added to");
            WritersRecord added;
            FuzzCheck::require(added.load(folderFd) && added.writerOf(partZeroPath(), hashOf(input)) == "S",
                               "a line added to a part is read back");
        }
    }

    // The input as lines a receive notes: path, station and content, split at NUL bytes, then the record
    // it writes cut at a place the input's first byte picks, in its index and in a part.
    std::vector<std::string> parts;
    size_t start = size > 0 ? 1 : 0;
    for (size_t at = start; at <= size; ++at) {
        if (at == size || data[at] == 0) {
            parts.emplace_back(input.substr(start, at - start));
            start = at + 1;
        }
    }
    clear();
    WritersRecord fresh;
    FuzzCheck::require(fresh.load(folderFd) && fresh.missing(), "no record is a missing one");
    // What a receive notes: a path and a station of at least one byte, the hash of the bytes placed.
    std::vector<std::string> paths;
    for (size_t at = 0; at + 2 < parts.size(); at += 3) {
        if (parts[at].empty() || parts[at + 1].empty())
            continue;
        fresh.note(parts[at], parts[at + 1], hashOf(parts[at + 2]), parts[at + 2].size());
        paths.push_back(parts[at]);
    }
    FuzzCheck::require(fresh.save(folderFd, 0600, everyPath) == 0, "noted lines can be written");
    const std::string whole = stored();
    WritersRecord back;
    FuzzCheck::require(back.load(folderFd), "what a receive wrote is read back");
    for (const std::string &path : paths)
        FuzzCheck::require(back.mentions(path) && !back.broken(), "every path noted is named again");
    const size_t cut = size > 0 ? data[0] : 0;
    put(whole.substr(0, cut % whole.size()));
    WritersRecord cutShort;
    FuzzCheck::require(!cutShort.load(folderFd) && cutShort.broken(), "a record cut short is never trusted");
    put(whole);
    for (const std::string &path : paths) {
        if (!inPartZero(path))
            continue;
        const std::string part = std::string(WritersRecord::partFolderName) + "/00.1";
        const std::string bytes = stored(part);
        put(bytes.substr(0, cut % bytes.size()), part);
        WritersRecord partCut;
        FuzzCheck::require(!partCut.load(folderFd) && partCut.broken(), "a part cut short is never trusted");
        break;
    }
    return 0;
}
