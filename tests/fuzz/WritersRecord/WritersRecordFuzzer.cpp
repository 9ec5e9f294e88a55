// The record of who placed what, read from whatever a disk holds under its name. Whatever the bytes, the
// reading ends; a record it trusts is written back to the same bytes and read back the same; and a record
// written by a receive and then cut short anywhere is never trusted as a shorter record.
#include "FuzzCheck.h"

#include "ReceiveTool/WritersRecord.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

int folderFd = -1;
std::string fixture;

void put(const std::string &bytes) {
    const std::string path = fixture + "/" + WritersRecord::fileName;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) ||
        std::fclose(file) != 0)
        std::abort();
}

std::string stored() {
    const std::string path = fixture + "/" + WritersRecord::fileName;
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

const auto everyPath = [](const std::string &) { return true; };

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

    // The input as the record itself.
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

    // The input as lines a receive notes: path, station and content, split at NUL bytes, then the record
    // it writes cut at a place the input's first byte picks.
    std::vector<std::string> parts;
    size_t start = size > 0 ? 1 : 0;
    for (size_t at = start; at <= size; ++at) {
        if (at == size || data[at] == 0) {
            parts.emplace_back(input.substr(start, at - start));
            start = at + 1;
        }
    }
    ::unlinkat(folderFd, WritersRecord::fileName, 0);
    WritersRecord fresh;
    // What a receive notes: a path and a station of at least one byte, the hash of the bytes placed.
    std::vector<std::string> paths;
    for (size_t at = 0; at + 2 < parts.size(); at += 3) {
        if (parts[at].empty() || parts[at + 1].empty())
            continue;
        fresh.note(parts[at], parts[at + 1], hashOf(parts[at + 2]));
        paths.push_back(parts[at]);
    }
    FuzzCheck::require(fresh.save(folderFd, 0600, everyPath) == 0, "noted lines can be written");
    const std::string whole = stored();
    WritersRecord back;
    FuzzCheck::require(back.load(folderFd), "what a receive wrote is read back");
    for (const std::string &path : paths)
        FuzzCheck::require(back.mentions(path), "every path noted is named again");
    if (!whole.empty()) {
        const size_t cut = size > 0 ? data[0] % whole.size() : 0;
        put(whole.substr(0, cut));
        WritersRecord cutShort;
        FuzzCheck::require(!cutShort.load(folderFd) && cutShort.broken(),
                           "a record cut short is never trusted");
    }
    return 0;
}
