// The receive's steps that keep it safe from what others plant in a station folder: a pipe under the
// placing lock's name, a file that takes a name between the look and the move on a disk that can't swap
// two names, and a folder swapped in for a killed receive's folder before it is removed.
#include "Copy/ArchiveBookkeeping.h"
#include "Copy/BeneathRoot.h"
#include "Copy/Fd.h"
#include "Copy/StationFolderLock.h"
#include "ReceiveTool/ArrivalPlacer.h"
#include "ReceiveTool/FolderRemoval.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace receive_safety {
namespace {

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file's bytes below `root`, arrivals still waiting included.
std::multiset<std::string> everyContent(const std::string &root) {
    std::multiset<std::string> contents;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && !entry.is_symlink())
            contents.insert(readFile(entry.path().string()));
    return contents;
}

class ReceiveSafetySteps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = QFile::encodeName(dir.filePath(QStringLiteral("Studio"))).toStdString();
        fs::create_directories(root);
        station = Fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(station.valid());
    }
    void TearDown() override { BeneathRoot::forceMoveFallback(false); }

    std::string at(const std::string &rel) const { return root + "/" + rel; }

    // Places the files as one transfer of the station "Cam" would leave them; what the station is told.
    std::string send(const std::vector<std::pair<std::string, std::string>> &files,
                     std::function<void(int, const std::string &)> beforeTwoMoves = {},
                     std::chrono::milliseconds lockLimit = 10s) {
        const std::string arrived = at(std::string(ArchiveBookkeeping::receivingFolderName) + "/9" +
                                       std::to_string(++sends) + "/arrived");
        for (const auto &[path, bytes] : files)
            writeFile(arrived + "/" + path, bytes);
        char *text = nullptr;
        std::size_t length = 0;
        std::FILE *tell = ::open_memstream(&text, &length);
        Fd arrivedFd(::open(arrived.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ArrivalPlacer placer(station.get(), "Cam", std::string(), tell);
        placer.setBeforeTwoMoves(std::move(beforeTwoMoves));
        placer.place(arrivedFd.get(), keptRun + std::to_string(sends), lockLimit);
        std::fclose(tell);
        std::string told(text, length);
        std::free(text);
        return told;
    }

    QTemporaryDir dir;
    std::string root;
    Fd station;
    int sends = 0;
    const std::string keptRun = "2026-12-24_100000_Cam_";
};

// Opening a pipe for reading waits for a writer unless told not to: a pipe planted under the lock's name
// would hold every receive of the folder (and the kept-copies removal) for good.
TEST_F(ReceiveSafetySteps, APipePlantedAsThePlacingLockHoldsNothingUp) {
    const std::string receiving = at(ArchiveBookkeeping::receivingFolderName);
    fs::create_directories(receiving);
    const std::string pipe = receiving + "/" + StationFolderLock::fileName;
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    const auto letGo = [&] {
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    };

    auto taking = std::async(std::launch::async, [&] {
        StationFolderLock lock;
        return lock.take(station.get(), 1s);
    });
    const bool tookEnded = taking.wait_for(10s) == std::future_status::ready;
    if (!tookEnded)
        letGo();
    EXPECT_TRUE(tookEnded) << "taking the lock waited on the pipe";
    EXPECT_EQ(taking.get(), EINVAL);

    auto placing = std::async(std::launch::async, [&] { return send({{"a.jpg", "a photo"}}); });
    const bool placingEnded = placing.wait_for(10s) == std::future_status::ready;
    if (!placingEnded)
        letGo();
    const std::string told = placing.get();
    EXPECT_TRUE(placingEnded) << "placing waited on the pipe";
    EXPECT_NE(
        told.find("kestrune receive: \"a.jpg\" not placed: the station folder's placing lock can't be had"),
        std::string::npos)
        << told;
    EXPECT_FALSE(fs::exists(at("a.jpg")));
}

// A disk that can't swap two names (FUSE) gets the station's new version in two moves: the old file into
// the kept folder, then the arrival under its name. A file that takes either name just before its move
// keeps its bytes, and so do the old file and the arrival.
TEST_F(ReceiveSafetySteps, TheTwoMovesOfADiskThatCantSwapNamesReplaceNothingThatCameMeanwhile) {
    BeneathRoot::forceMoveFallback(true);
    struct Case {
        const char *label;
        int takenAtMove; // 1: the kept folder's name, 2: the photo's own name
    };
    for (const Case c : {Case{"the kept name", 1}, Case{"the photo's name", 2}}) {
        SCOPED_TRACE(c.label);
        const std::string name = std::string("photo") + std::to_string(c.takenAtMove) + ".jpg";
        const std::string firstBytes = name + ": the station's first version";
        const std::string secondBytes = name + ": the station's second version";
        const std::string meanwhileBytes = name + ": came meanwhile";
        const std::string first = send({{name, firstBytes}});
        ASSERT_EQ(readFile(at(name)), firstBytes) << first;

        int move = 0;
        const std::string told = send({{name, secondBytes}}, [&](int dirFd, const std::string &leaf) {
            if (++move != c.takenAtMove)
                return;
            Fd intruder(::openat(dirFd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            ASSERT_TRUE(intruder.valid()) << std::strerror(errno);
            ASSERT_EQ(::write(intruder.get(), meanwhileBytes.data(), meanwhileBytes.size()),
                      ssize_t(meanwhileBytes.size()));
        });
        EXPECT_GE(move, c.takenAtMove) << "the two moves were never reached; told:\n" << told;
        const std::multiset<std::string> contents = everyContent(root);
        for (const std::string &bytes : {meanwhileBytes, firstBytes, secondBytes})
            EXPECT_EQ(contents.count(bytes), 1u) << bytes << " lost or doubled; told:\n" << told;
        EXPECT_NE(told.find("kestrune receive: \"" + name + "\" not placed: "), std::string::npos) << told;
        if (c.takenAtMove == 2)
            EXPECT_EQ(readFile(at(name)), meanwhileBytes);
        else
            EXPECT_EQ(readFile(at(name)), firstBytes);
    }
}

// A killed receive's folder is removed through the folder whose record was read: a folder put under its
// name meanwhile stays whole.
TEST_F(ReceiveSafetySteps, AFolderSwappedInForAKilledReceivesFolderStays) {
    const std::string receiving = at(ArchiveBookkeeping::receivingFolderName);
    writeFile(receiving + "/4242/arrived/.IMG_1.JPG.x", "half");
    writeFile(receiving + "/4242/process", "gone\n");
    writeFile(receiving + "/running/arrived/IMG_2.JPG", "another receive's");
    Fd parent(::open(receiving.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd killed(::openat(parent.get(), "4242", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    ASSERT_TRUE(killed.valid());
    ASSERT_EQ(::renameat(parent.get(), "4242", parent.get(), "4242.moved"), 0);
    ASSERT_EQ(::renameat(parent.get(), "running", parent.get(), "4242"), 0);

    EXPECT_FALSE(FolderRemoval::removeOpenedFolder(parent.get(), "4242", killed.get()));
    EXPECT_EQ(readFile(receiving + "/4242/arrived/IMG_2.JPG"), "another receive's");
    EXPECT_TRUE(fs::is_empty(receiving + "/4242.moved")) << "what the killed receive left went";
    // An empty folder swapped in (a receive that just began) stays too.
    ASSERT_EQ(::renameat(parent.get(), "4242", parent.get(), "running"), 0);
    ASSERT_EQ(::mkdirat(parent.get(), "4242", 0700), 0);
    EXPECT_FALSE(FolderRemoval::removeOpenedFolder(parent.get(), "4242", killed.get()));
    EXPECT_TRUE(fs::is_directory(receiving + "/4242"));
    ASSERT_EQ(::unlinkat(parent.get(), "4242", AT_REMOVEDIR), 0);

    // Under its own name it goes whole.
    ASSERT_EQ(::renameat(parent.get(), "4242.moved", parent.get(), "4242"), 0);
    EXPECT_TRUE(FolderRemoval::removeOpenedFolder(parent.get(), "4242", killed.get()));
    EXPECT_FALSE(fs::exists(receiving + "/4242"));
    EXPECT_TRUE(fs::exists(receiving + "/running/arrived/IMG_2.JPG"));
}

} // namespace
} // namespace receive_safety
