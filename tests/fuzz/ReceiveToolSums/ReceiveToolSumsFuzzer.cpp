// The receive tool's question about contents, as a Remote Station sends it: names, one a line.
// Whatever the names, the tool answers only for the regular files below the folder it was given,
// never through a link, never for the Backup Station's own folders, only for a name that was asked,
// and with the bytes of that file. The same question asked for a listing of those names lists the
// same files and no others.
#include "FuzzCheck.h"

#include "ReceiveTool/StationFolderListing.h"
#include "ReceiveTool/StationFolderSums.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int folderFd = -1;
// The fixture's folder, removed when the run ends (never following its links).
std::string fixture;
// The names the fixture's folder answers for, with their sums.
std::map<std::string, std::string> answerable;

void put(const std::string &path, const char *bytes) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file || std::fputs(bytes, file) < 0 || std::fclose(file) != 0)
        std::abort();
}

std::string sumOf(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto sum = StationFolderSums::sha256Hex(fd);
    ::close(fd);
    if (!sum)
        std::abort();
    return *sum;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char pattern[] = "/tmp/kestrune-fuzz-sums.XXXXXX";
    const char *made = ::mkdtemp(pattern);
    if (!made)
        std::abort();
    const std::string base = made;
    fixture = base;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(fixture, ignored);
    });
    const std::string folder = base + "/station";
    // A station folder with a photo, one in a subfolder, the Backup Station's own folders, a link out,
    // a link to a folder above it and a pipe nobody writes to; a photo beside it, outside.
    for (const std::string &dir : {folder, folder + "/sub", folder + "/.kestrune-replaced",
                                   folder + "/.kestrune-receiving", folder + "/.kestrune-stations"}) {
        if (::mkdir(dir.c_str(), 0700) != 0)
            std::abort();
    }
    put(base + "/outside.jpg", "outside");
    put(folder + "/a.jpg", "photo a");
    put(folder + "/sub/b.jpg", "photo b");
    put(folder + "/.kestrune-replaced/k.jpg", "kept");
    put(folder + "/.kestrune-receiving/r.jpg", "arriving");
    put(folder + "/.kestrune-stations/s.json", "{}");
    if (::symlink("../outside.jpg", (folder + "/link.jpg").c_str()) != 0 ||
        ::symlink("..", (folder + "/up").c_str()) != 0 || ::mkfifo((folder + "/pipe.jpg").c_str(), 0600) != 0)
        std::abort();
    answerable["a.jpg"] = sumOf(folder + "/a.jpg");
    answerable["sub/b.jpg"] = sumOf(folder + "/sub/b.jpg");
    folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > StationFolderSums::kLargestQuestion)
        return 0;
    const std::string question(reinterpret_cast<const char *>(data), size);
    std::set<std::string> asked;
    for (size_t start = 0; start <= question.size();) {
        size_t end = question.find('\n', start);
        if (end == std::string::npos)
            end = question.size();
        asked.insert(question.substr(start, end - start));
        start = end + 1;
    }

    char *text = nullptr;
    size_t length = 0;
    std::FILE *out = ::open_memstream(&text, &length);
    if (!out)
        std::abort();
    StationFolderSums(out).answer(folderFd, question);
    std::fclose(out);
    const std::string answer(text, length);
    std::free(text);

    for (size_t start = 0; start < answer.size();) {
        const size_t end = answer.find('\0', start);
        FuzzCheck::require(end != std::string::npos, "every entry ends with a NUL");
        const std::string entry = answer.substr(start, end - start);
        start = end + 1;
        FuzzCheck::require(entry.size() > 68 && entry.compare(64, 4, "  ./") == 0,
                           "an entry is a sum and a name");
        const std::string name = entry.substr(68);
        const auto known = answerable.find(name);
        FuzzCheck::require(known != answerable.end(), "only a regular file below the folder is answered");
        FuzzCheck::require(asked.count(name) == 1, "only a name that was asked is answered");
        FuzzCheck::require(entry.compare(0, 64, known->second) == 0, "the sum is that file's");
    }

    // The listing and its problems go to streams of their own (standard output and standard error).
    text = nullptr;
    length = 0;
    out = ::open_memstream(&text, &length);
    char *problemText = nullptr;
    size_t problemLength = 0;
    std::FILE *problems = ::open_memstream(&problemText, &problemLength);
    if (!out || !problems)
        std::abort();
    StationFolderListing(out, problems).listNamed(folderFd, StationFolderSums::plainNames(question));
    std::fclose(out);
    std::fclose(problems);
    const std::string listing(text, length);
    std::free(text);
    const std::string told(problemText, problemLength);
    std::free(problemText);
    for (size_t start = 0; start < told.size();) {
        const size_t end = told.find('\n', start);
        FuzzCheck::require(end != std::string::npos, "every problem ends with a line feed");
        FuzzCheck::require(told.compare(start, 29, "kestrune receive: can't read ") == 0,
                           "a problem is told in the receive's own words");
        start = end + 1;
    }
    for (size_t start = 0; start < listing.size();) {
        const size_t end = listing.find('\n', start);
        FuzzCheck::require(end != std::string::npos, "every line ends with a line feed");
        const std::string line = listing.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        const size_t second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
        FuzzCheck::require(second != std::string::npos, "a line is a size, a time and a name");
        const std::string name = line.substr(second + 1);
        FuzzCheck::require(answerable.count(name) == 1, "only a regular file below the folder is listed");
        FuzzCheck::require(asked.count(name) == 1, "only a name that was asked is listed");
    }
    return 0;
}
