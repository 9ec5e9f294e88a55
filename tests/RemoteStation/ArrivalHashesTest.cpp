// What the receive program reads of the arrivals while rsync still receives counts only for the very
// file it read, untouched since: a file written again or another one moved under its name is read by the
// placing, so the record never claims bytes that are not the ones placed.
#include "ReceiveTool/ArrivalHashes.h"
#include "Copy/Fd.h"
#include "ReceiveTool/StationFolderSums.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void writeFile(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string hashOf(const fs::path &path) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return StationFolderSums::sha256Hex(file.get()).value_or(std::string());
}

struct stat statOf(const fs::path &path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Reads what came in until `count` files were read, as the receive does while it waits for rsync;
// bounded: ten seconds on a busy machine.
bool readUntil(ArrivalHashes &hashes, std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (hashes.filesRead() < count && std::chrono::steady_clock::now() < until) {
        pollfd ready{hashes.waitable(), POLLIN, 0};
        if (::poll(&ready, 1, 100) > 0)
            hashes.readArrived();
    }
    return hashes.filesRead() >= count;
}

} // namespace

TEST(ArrivalHashesTest, AReadingCountsOnlyForTheVeryFileUntouchedSince) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const fs::path root = work.path().toStdString();
    const fs::path making = root / "making";
    const fs::path arrived = root / "arrived";
    fs::create_directories(making);
    fs::create_directories(arrived);
    Fd arrivedFd(::open(arrived.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ArrivalHashes hashes;
    ASSERT_TRUE(hashes.start(arrivedFd.get()));

    // As rsync leaves them: written beside, then moved in; one in a folder made during the transfer.
    struct Case {
        const char *rel;
        // After it was read: nothing, written again in place, or another file moved under its name.
        enum class After { untouched, rewritten, replaced } after;
    };
    const Case cases[] = {{"IMG_0001.CR3", Case::After::untouched},
                          {"Day 2/IMG_0002.CR3", Case::After::untouched},
                          {"IMG_0003.CR3", Case::After::rewritten},
                          {"IMG_0004.CR3", Case::After::replaced}};
    fs::create_directories(arrived / "Day 2");
    // The new folder's watch is in place once a file moved into the top is read after it.
    writeFile(making / "first", "first");
    fs::rename(making / "first", arrived / "first");
    ASSERT_TRUE(readUntil(hashes, 1));
    std::size_t moved = 1;
    for (const Case &c : cases) {
        writeFile(making / "next", std::string(40000, 'a') + c.rel);
        fs::rename(making / "next", arrived / c.rel);
        ASSERT_TRUE(readUntil(hashes, ++moved)) << c.rel;
    }
    hashes.stop();
    // Afterwards, as a group member or a late write might: same size and modification time each time,
    // so that only what the file is and when it last changed tell.
    for (const Case &c : cases) {
        const fs::path at = arrived / c.rel;
        const struct stat before = statOf(at);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        if (c.after == Case::After::rewritten) {
            Fd file(::open(at.c_str(), O_WRONLY | O_CLOEXEC));
            ASSERT_EQ(::pwrite(file.get(), "Z", 1, 0), 1);
        } else if (c.after == Case::After::replaced) {
            writeFile(making / "other", std::string(40000, 'b') + c.rel);
            fs::rename(making / "other", at);
        } else {
            continue;
        }
        ASSERT_EQ(::utimensat(AT_FDCWD, at.c_str(), times, 0), 0);
        ASSERT_EQ(statOf(at).st_size, before.st_size);
    }

    for (const Case &c : cases) {
        const auto read = hashes.of(c.rel, statOf(arrived / c.rel));
        if (c.after == Case::After::untouched) {
            ASSERT_TRUE(read.has_value()) << c.rel;
            EXPECT_EQ(*read, hashOf(arrived / c.rel)) << c.rel;
        } else {
            EXPECT_FALSE(read.has_value()) << c.rel;
        }
    }
    EXPECT_FALSE(hashes.of("never-arrived", statOf(arrived / "first")).has_value());
}
