#include "ReceiveTool/StationFolderSums.h"

#include "Copy/ArchiveNameList.h"
#include "Copy/BeneathRoot.h"
#include "Copy/Fd.h"
#include "Copy/LetterCase.h"
#include "Copy/Sha256.h"
#include "ReceiveTool/SideBySide.h"
#include "ReceiveTool/StationFolderListing.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Large reads keep the disk streaming; the hash itself runs on the CPU's SHA instructions.
constexpr size_t kReadSize = 1u << 20;

} // namespace

bool StationFolderSums::readQuestion(std::FILE *in, std::string &question) {
    question.clear();
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got == 0)
            break;
        question.append(buffer.data(), got);
        if (question.size() > kLargestQuestion)
            return false;
    }
    return true;
}

bool StationFolderSums::plainName(const std::string &name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || StationFolderListing::isBookkeepingName(part))
            return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> StationFolderSums::sha256Hex(int fd) {
    Sha256 hash;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // One buffer per reading thread, taken again for every file it hashes and never cleared: a read
    // fills what is used of it.
    thread_local const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadSize]);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), kReadSize);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        hash.update(buffer.get(), static_cast<size_t>(got));
    }
    return Sha256::hex(hash.finish());
}

std::optional<std::string> StationFolderSums::sumOf(int folderFd, const std::string &name) {
    // Not waiting for a writer (a pipe) and no terminal taken over; only a regular file is read.
    Fd file(BeneathRoot::open(folderFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!file.valid())
        return std::nullopt;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return sha256Hex(file.get());
}

bool StationFolderSums::listedAsAsked(
    int folderFd, const LetterCase::Disk &disk, const std::string &name,
    std::map<std::string, std::optional<std::vector<std::string>>> &listings) {
    std::string folder;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (!LetterCase::canShow(disk, part))
            return false;
        auto it = listings.find(folder);
        if (it == listings.end()) {
            Fd fd(BeneathRoot::open(folderFd, folder, O_RDONLY | O_DIRECTORY));
            it = listings.emplace(folder, fd.valid() ? ArchiveNames::list(fd.get()) : std::nullopt).first;
        }
        if (!it->second || !ArchiveNames::holds(*it->second, part))
            return false;
        folder = folder.empty() ? part : folder + '/' + part;
        start = end + 1;
    }
    return true;
}

bool StationFolderSums::folderAsListed(int stationFd, const std::string &rel) {
    if (rel.empty())
        return true;
    const LetterCase::Disk disk = LetterCase::ask(stationFd, false);
    if (!disk.folds)
        return true;
    std::map<std::string, std::optional<std::vector<std::string>>> listings;
    return listedAsAsked(stationFd, disk, rel, listings);
}

std::vector<std::string> StationFolderSums::plainNames(const std::string &question) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < question.size()) {
        size_t end = question.find('\n', start);
        if (end == std::string::npos)
            end = question.size();
        std::string name = question.substr(start, end - start);
        start = end + 1;
        if (plainName(name))
            names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> StationFolderSums::askedNames(int folderFd, const std::string &question) {
    std::vector<std::string> names = plainNames(question);
    // Where the disk takes names in other letter case for one, a name is answered only as the disk lists
    // it: asked "shoot/a.jpg", the bytes of "Shoot/a.jpg" are another station's photo.
    if (!names.empty()) {
        const LetterCase::Disk disk = LetterCase::ask(folderFd, false);
        if (disk.folds) {
            std::map<std::string, std::optional<std::vector<std::string>>> listings;
            std::erase_if(names, [&](const std::string &name) {
                return !listedAsAsked(folderFd, disk, name, listings);
            });
        }
    }
    return names;
}

void StationFolderSums::answer(int folderFd, const std::string &question) {
    const std::vector<std::string> names = askedNames(folderFd, question);
    // A station waits for the whole answer before it deletes anything: several files are read at once,
    // so the answer takes the machine's hashing speed rather than one processor's.
    std::vector<std::optional<std::string>> sums(names.size());
    SideBySide::forEach(names.size(), kLargestReadersAtOnce,
                        [&](size_t i) { sums[i] = sumOf(folderFd, names[i]); });
    for (size_t i = 0; i < names.size(); ++i) {
        if (!sums[i])
            continue;
        std::fprintf(out_, "%s  ./%s", sums[i]->c_str(), names[i].c_str());
        std::fputc('\0', out_);
    }
}
