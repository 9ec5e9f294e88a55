// Placing what a transfer received in a station folder: on the computer's own disk and on an exFAT disk
// that takes names in other letter case for one, with a link swapped in on the way, a pipe among the
// arrivals, and a record of who placed what that can't be trusted. A photo is never replaced by another
// station's, the bytes a placing displaces always keep a name, and nothing outside is ever touched.
#include "FuseDiskImage.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/BeneathRoot.h"
#include "Copy/Fd.h"
#include "Copy/LetterCase.h"
#include "Copy/StationFolderLock.h"
#include "ReceiveTool/ArrivalPlacer.h"
#include "ReceiveTool/StationFolderSums.h"
#include "ReceiveTool/WritersRecord.h"
#include "RemoteStation/KeptCopies.h"
#include <iostream>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool writeFile(const std::string &path, const std::string &bytes) {
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.flush();
    return static_cast<bool>(out);
}

// Bytes of a given size that tell which photo they are.
std::string photo(const std::string &label, std::size_t size) {
    std::string bytes = label + ":";
    while (bytes.size() < size)
        bytes += static_cast<char>('a' + bytes.size() % 23);
    bytes.resize(size);
    return bytes;
}

// Every regular file below `root` by its path, outside the receiving folder (arrivals still waiting are
// still the station's).
std::map<std::string, std::string> filesBelow(const std::string &root) {
    std::map<std::string, std::string> files;
    std::error_code error;
    // A listing that fails (a disk whose driver is gone) fails the test as that, never reads as empty.
    auto it = fs::recursive_directory_iterator(root, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_directory() && ArchiveBookkeeping::isReceivingFolder(it->path().filename().string())) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && !it->is_symlink())
            files[rel] = readFile(it->path().string());
    }
    if (error)
        ADD_FAILURE() << "cannot list below " << root << ": " << error.message();
    return files;
}

struct Placing {
    ArrivalPlacer::Outcome outcome;
    std::string told;
};

struct Sent {
    std::string station;
    std::string path;
    std::string bytes;
};

// A station folder and the receives into it, each from its own arrivals folder in the receiving folder,
// as a transfer leaves them.
class StationFolder {
public:
    explicit StationFolder(std::string root) : root_(std::move(root)) {
        fs::create_directories(root_);
        fd_ = Fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

    const std::string &root() const { return root_; }
    int fd() const { return fd_.get(); }
    std::string at(const std::string &rel) const { return root_ + "/" + rel; }

    // A new arrivals folder holding the files; its path.
    std::string arrive(const std::vector<std::pair<std::string, std::string>> &files) {
        const std::string arrived =
            at(std::string(ArchiveBookkeeping::receivingFolderName) + "/" + std::to_string(::getpid()) + "-" +
               std::to_string(counter_++) + "/arrived");
        fs::create_directories(arrived);
        for (const auto &[path, bytes] : files)
            EXPECT_TRUE(writeFile(arrived + "/" + path, bytes)) << path;
        return arrived;
    }

    Placing placeFrom(const std::string &arrived, const std::string &station, const std::string &destRel = {},
                      std::chrono::milliseconds lockLimit = 20s) {
        Placing result;
        char *text = nullptr;
        std::size_t length = 0;
        std::FILE *tell = ::open_memstream(&text, &length);
        Fd arrivedFd(::open(arrived.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_TRUE(arrivedFd.valid());
        ArrivalPlacer placer(fd(), station, destRel, tell);
        result.outcome = placer.place(
            arrivedFd.get(), "2026-12-24_100000_" + station + "_" + std::to_string(counter_++), lockLimit);
        std::fclose(tell);
        result.told.assign(text, length);
        std::free(text);
        return result;
    }

    Placing send(const std::string &station, const std::vector<std::pair<std::string, std::string>> &files,
                 const std::string &destRel = {}) {
        return placeFrom(arrive(files), station, destRel);
    }

private:
    std::string root_;
    Fd fd_;
    std::atomic<int> counter_{0};
};

bool toldNotPlaced(const std::string &told, const std::string &path) {
    return told.find("kestrune receive: \"" + path + "\" not placed: ") != std::string::npos;
}

std::string lineAbout(const std::string &told, const std::string &path) {
    const std::size_t at = told.find("\"" + path + "\" not placed");
    if (at == std::string::npos)
        return {};
    return told.substr(at, told.find('\n', at) - at);
}

// Every content sent is in the station folder (visible, beside or kept), or its station was told that it
// was not placed (so it still has it).
void expectEveryContentKept(const StationFolder &folder, const std::vector<std::pair<Sent, Placing>> &sends) {
    std::multiset<std::string> contents;
    for (const auto &[rel, bytes] : filesBelow(folder.root()))
        contents.insert(bytes);
    for (const auto &[sent, placing] : sends)
        EXPECT_TRUE(contents.count(sent.bytes) != 0 || toldNotPlaced(placing.told, sent.path))
            << sent.station << "'s " << sent.path << " is lost; told:\n"
            << placing.told;
}

// ---------------------------------------------------------------------------------------------------

class ArrivalPlacerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string path(const std::string &rel) const {
        return QFile::encodeName(dir.filePath(QString::fromStdString(rel))).toStdString();
    }

    QTemporaryDir dir;
};

// The ways an arrival meets its name, each once: free, the same bytes, the station's own earlier version,
// another station's photo, a file no station sent, a bookkeeping name on its path, a line break in its name.
TEST_F(ArrivalPlacerTest, PlacesEachArrivalAsWhatStandsUnderItsNameAllows) {
    StationFolder folder(path("Shared"));
    const Placing first = folder.send(
        "Cam",
        {{"a.jpg", photo("a1", 3000)}, {"Sub/b.jpg", photo("b", 2000)}, {"held.jpg", photo("held", 100)}});
    EXPECT_EQ(first.outcome.placed, 3u) << first.told;
    EXPECT_EQ(first.outcome.notPlaced, 0u) << first.told;
    EXPECT_EQ(first.told, "");
    // Put there once the folder has its record, by no station.
    ASSERT_TRUE(writeFile(folder.at("stranger.jpg"), "no station sent this"));

    const Placing second = folder.send("Cam", {{"a.jpg", photo("a2", 3000)},
                                               {"held.jpg", photo("held", 100)},
                                               {"stranger.jpg", photo("mine", 50)},
                                               {"Sub/.Kestrune-Receiving/1/arrived/x.jpg", photo("x", 10)},
                                               {"line\nbreak.jpg", photo("nl", 10)}});
    EXPECT_NE(second.told.find("kestrune receive: kept aside a.jpg\n"), std::string::npos) << second.told;
    EXPECT_NE(second.told.find("kestrune receive: already held held.jpg\n"), std::string::npos)
        << second.told;
    EXPECT_NE(second.told.find("kestrune receive: kept aside stranger.jpg\n"), std::string::npos)
        << second.told;
    EXPECT_TRUE(toldNotPlaced(second.told, "Sub/.Kestrune-Receiving/1/arrived/x.jpg")) << second.told;
    EXPECT_EQ(second.outcome.notPlaced, 1u) << second.told;
    EXPECT_EQ(second.outcome.placed, 4u) << second.told;
    EXPECT_EQ(readFile(folder.at("a.jpg")), photo("a2", 3000));
    EXPECT_EQ(readFile(folder.at("line\nbreak.jpg")), photo("nl", 10));
    ASSERT_FALSE(second.outcome.keptRun.empty());
    EXPECT_EQ(readFile(folder.at(second.outcome.keptRun + "/a.jpg")), photo("a1", 3000));
    EXPECT_EQ(readFile(folder.at(second.outcome.keptRun + "/stranger.jpg")), "no station sent this");
    EXPECT_FALSE(fs::exists(folder.at("Sub/.Kestrune-Receiving")));

    // Another station's photo keeps its name; this one goes beside it.
    const Placing other =
        folder.send("Studio", {{"a.jpg", photo("studio", 3000)}, {"Sub/b.jpg", photo("sb", 5)}});
    EXPECT_NE(other.told.find("kestrune receive: archived beside a.jpg\n"), std::string::npos) << other.told;
    EXPECT_NE(other.told.find("kestrune receive: archived beside Sub/b.jpg\n"), std::string::npos)
        << other.told;
    EXPECT_EQ(readFile(folder.at("a.jpg")), photo("a2", 3000));
    EXPECT_EQ(readFile(folder.at("Studio/a.jpg")), photo("studio", 3000));
    EXPECT_EQ(readFile(folder.at("Studio/Sub/b.jpg")), photo("sb", 5));
    EXPECT_EQ(other.outcome.placed, 2u);
}

// Placed into the folder the transfer named, with the bookkeeping folders it makes open to the station
// folder's group as the station folder is.
TEST_F(ArrivalPlacerTest, PlacesBelowTheNamedFolderAndKeepsTheStationFoldersBits) {
    StationFolder folder(path("Shared"));
    ASSERT_EQ(::chmod(folder.root().c_str(), 02770), 0);
    folder.send("Cam", {{"a.jpg", photo("a1", 10)}}, "Trip/Day 1");
    const Placing again = folder.send("Cam", {{"a.jpg", photo("a2", 10)}}, "Trip/Day 1");
    EXPECT_EQ(readFile(folder.at("Trip/Day 1/a.jpg")), photo("a2", 10));
    ASSERT_FALSE(again.outcome.keptRun.empty()) << again.told;
    for (const std::string &rel : {std::string(ArchiveBookkeeping::keptFolderName), again.outcome.keptRun,
                                   again.outcome.keptRun + "/Trip/Day 1"}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.at(rel).c_str(), &st), 0) << rel;
        EXPECT_EQ(st.st_mode & 07777, 02770u) << rel;
    }
    struct stat record {};
    ASSERT_EQ(
        ::stat(folder.at(std::string(ArchiveBookkeeping::receivingFolderName) + "/" + WritersRecord::fileName)
                   .c_str(),
               &record),
        0);
    // Another account of the group reads and adds to it.
    EXPECT_EQ(record.st_mode & 0777, 0660u);
}

// Paths are kept byte for byte, whatever bytes they hold, and a record read back names the same stations.
TEST_F(ArrivalPlacerTest, TheRecordOfWhoPlacedWhatKeepsAnyBytesOfAPath) {
    fs::create_directories(path("receiving"));
    Fd receiving(::open(path("receiving").c_str(), O_RDONLY | O_DIRECTORY));
    const std::string hashA(64, 'a');
    const std::string hashB(64, 'b');
    const std::vector<std::string> paths = {
        "a.jpg",          "line\nbreak.jpg",      "tab\there.jpg",     std::string("bytes\xff\xfe\x01.jpg"),
        "end 1 " + hashA, "5 1 " + hashA + "\nx", "Sub/ Sp ace /a.jpg"};
    WritersRecord record;
    ASSERT_TRUE(record.load(receiving.get()));
    for (const std::string &p : paths) {
        record.note(p, "Cam", hashA);
        record.note(p, "Stu\ndio", hashB);
    }
    // The latest line for a path and content counts.
    record.note("a.jpg", "Studio", hashA);
    ASSERT_EQ(record.save(receiving.get(), 0644, [](const std::string &) { return std::nullopt; }), 0);
    WritersRecord reread;
    ASSERT_TRUE(reread.load(receiving.get()));
    for (const std::string &p : paths) {
        EXPECT_EQ(reread.writerOf(p, hashA), p == "a.jpg" ? "Studio" : "Cam") << p;
        EXPECT_EQ(reread.writerOf(p, hashB), "Stu\ndio") << p;
        EXPECT_EQ(reread.writerOf(p, std::string(64, 'c')), "") << p;
    }
    EXPECT_FALSE(reread.mentions("a.jp"));
}

// A pipe among the arrivals and one standing under an arrival's name: neither is opened in a way that
// waits, the placing ends and gives the lock back, and both are told.
TEST_F(ArrivalPlacerTest, APipeMetWhilePlacing) {
    StationFolder folder(path("Shared"));
    const std::string arrived = folder.arrive({{"q.jpg", photo("q", 100)}, {"r.jpg", photo("r", 100)}});
    ASSERT_EQ(::mkfifo((arrived + "/p.jpg").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(folder.at("q.jpg").c_str(), 0644), 0);
    auto placing = std::async(std::launch::async, [&] { return folder.placeFrom(arrived, "Cam"); });
    const bool ended = placing.wait_for(20s) == std::future_status::ready;
    if (!ended) {
        // A placer waiting on a pipe for a writer is let go, so the test ends.
        for (const std::string &pipe : {arrived + "/p.jpg", folder.at("q.jpg")}) {
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
    }
    const Placing result = placing.get();
    ASSERT_TRUE(ended) << "placing waited on a pipe";
    EXPECT_TRUE(toldNotPlaced(result.told, "p.jpg")) << result.told;
    EXPECT_TRUE(toldNotPlaced(result.told, "q.jpg")) << result.told;
    EXPECT_EQ(readFile(folder.at("r.jpg")), photo("r", 100));
    EXPECT_EQ(result.outcome.placed, 1u);
    EXPECT_EQ(result.outcome.notPlaced, 2u);
    StationFolderLock lock;
    EXPECT_EQ(lock.take(folder.fd(), 0ms), 0) << "the lock was not given back";
}

// Another local account that can write the station folder swaps a folder on the way, and the kept
// folder, for links to a folder outside while arrivals are placed, fresh and replacing ones: nothing
// outside is written, moved, linked, opened or listed.
TEST_F(ArrivalPlacerTest, PlacingWhileALinkIsSwappedIn) {
    StationFolder folder(path("Shared"));
    const std::string outside = path("outside");
    std::map<std::string, std::string> outsideFiles = {
        {"inner/r.jpg", "outside r"}, {"inner/t0.jpg", "outside t0"}, {"r.jpg", "outside top r"}};
    for (const auto &[rel, bytes] : outsideFiles)
        ASSERT_TRUE(writeFile(outside + "/" + rel, bytes));
    ASSERT_TRUE(writeFile(folder.at("way/inner/r.jpg"), "the station's first r"));
    fs::create_directories(folder.at(ArchiveBookkeeping::keptFolderName));

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, outside.c_str(), IN_ALL_EVENTS), 0);
    ASSERT_GE(::inotify_add_watch(watch, (outside + "/inner").c_str(), IN_ALL_EVENTS), 0);

    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    // The folder and a link to the outside change names in one step, and back: the name is never free.
    const auto swapper = [&](const std::string &swapped, const std::string &target) {
        const std::string link = swapped + ".link";
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (!done && std::chrono::steady_clock::now() < until) {
            ASSERT_EQ(::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
            std::this_thread::yield();
            ASSERT_EQ(::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
            ++swaps;
            std::this_thread::yield();
        }
    };
    std::thread wayThread(swapper, folder.at("way"), outside);
    std::thread keptThread(swapper, folder.at(ArchiveBookkeeping::keptFolderName), outside + "/inner");

    const auto until = std::chrono::steady_clock::now() + 90s;
    int tries = 0;
    for (; tries < 150 && std::chrono::steady_clock::now() < until; ++tries) {
        const Placing placing = folder.send(
            "Cam", {{"way/inner/t" + std::to_string(tries) + ".jpg", "fresh " + std::to_string(tries)},
                    {"way/inner/r.jpg", "the station's r " + std::to_string(tries)},
                    {"way/r.jpg", "the station's top r " + std::to_string(tries)}});
        EXPECT_EQ(placing.outcome.placed + placing.outcome.notPlaced, 3u) << placing.told;
    }
    done = true;
    wayThread.join();
    keptThread.join();
    EXPECT_GE(tries, 100);
    EXPECT_GT(swaps.load(), 0);

    char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    EXPECT_LE(got, 0) << "something outside was touched";
    ::close(watch);
    EXPECT_EQ(filesBelow(outside), outsideFiles);
}

// While replacing sends are placed, the kept copy and the visible file are never one file: a look at the
// visible file at any moment finds it linked once.
TEST_F(ArrivalPlacerTest, AKeptCopyIsNeverItsVisibleTwin) {
    StationFolder folder(path("Shared"));
    folder.send("Cam", {{"a.jpg", "version 0"}});
    std::atomic<bool> done{false};
    std::atomic<int> looks{0};
    std::atomic<int> twice{0};
    std::thread looker([&] {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!done && std::chrono::steady_clock::now() < until) {
            struct stat st {};
            if (::lstat(folder.at("a.jpg").c_str(), &st) == 0 && st.st_nlink != 1)
                ++twice;
            ++looks;
        }
    });
    std::vector<std::pair<Sent, Placing>> sends;
    for (int i = 1; i <= 60; ++i) {
        const std::string bytes = "version " + std::to_string(i);
        sends.emplace_back(Sent{"Cam", "a.jpg", bytes}, folder.send("Cam", {{"a.jpg", bytes}}));
    }
    done = true;
    looker.join();
    EXPECT_GT(looks.load(), 0);
    EXPECT_EQ(twice.load(), 0);
    expectEveryContentKept(folder, sends);
    EXPECT_EQ(readFile(folder.at("a.jpg")), "version 60");
}

// The file of the record's parts that holds `bytes`.
struct BrokenRecordCase {
    const char *name;
    // Breaks the record of the station folder.
    void (*breakIt)(const std::string &record);
};

void PrintTo(const BrokenRecordCase &c, std::ostream *out) {
    *out << c.name;
}

class BrokenWritersRecord : public ArrivalPlacerTest,
                            public ::testing::WithParamInterface<BrokenRecordCase> {};

// Station A's photo stands under a.jpg; the record is broken; station B sends a.jpg of the same size, and A
// a new version of b.jpg: B's photo goes beside or stays on B, and A's own takes its name only where its
// claim could still be read, the old one kept aside.
TEST_P(BrokenWritersRecord, ABrokenWritersRecordNeverReplaces) {
    StationFolder folder(path("Shared"));
    const Placing first = folder.send("A", {{"a.jpg", photo("A", 4000)}, {"b.jpg", photo("Ab", 10)}});
    ASSERT_EQ(first.outcome.placed, 2u) << first.told;
    const std::string record =
        folder.at(std::string(ArchiveBookkeeping::receivingFolderName) + "/" + WritersRecord::fileName);
    ASSERT_TRUE(fs::is_regular_file(record));
    GetParam().breakIt(record);

    const std::vector<std::pair<Sent, Placing>> sends = {
        {Sent{"A", "a.jpg", photo("A", 4000)}, first},
        {Sent{"B", "a.jpg", photo("B", 4000)}, folder.send("B", {{"a.jpg", photo("B", 4000)}})},
        {Sent{"A", "b.jpg", photo("Ab2", 11)}, folder.send("A", {{"b.jpg", photo("Ab2", 11)}})},
    };
    EXPECT_EQ(readFile(folder.at("a.jpg")), photo("A", 4000)) << sends[1].second.told;
    EXPECT_TRUE(readFile(folder.at("b.jpg")) == photo("Ab", 10) ||
                sends[2].second.told.find("kept aside b.jpg") != std::string::npos)
        << sends[2].second.told;
    EXPECT_TRUE(readFile(folder.at("B/a.jpg")) == photo("B", 4000) ||
                toldNotPlaced(sends[1].second.told, "a.jpg"))
        << sends[1].second.told;
    for (const auto &[sent, placing] : sends)
        EXPECT_EQ(placing.told.find("kept aside a.jpg"), std::string::npos) << placing.told;
    expectEveryContentKept(folder, sends);
}

INSTANTIATE_TEST_SUITE_P(
    Records, BrokenWritersRecord,
    ::testing::Values(BrokenRecordCase{"AFolder",
                                       [](const std::string &record) {
                                           fs::remove(record);
                                           fs::create_directory(record);
                                           writeFile(record + "/x", "x");
                                       }},
                      BrokenRecordCase{"APipe",
                                       [](const std::string &record) {
                                           fs::remove(record);
                                           ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
                                       }},
                      BrokenRecordCase{"CutMidPage",
                                       [](const std::string &record) {
                                           fs::resize_file(record, fs::file_size(record) / 2 + 100);
                                       }},
                      BrokenRecordCase{"NotADatabase",
                                       [](const std::string &record) {
                                           std::string bytes = readFile(record);
                                           bytes.replace(0, 16, "not a database!!");
                                           writeFile(record, bytes);
                                       }},
                      BrokenRecordCase{"PagesGarbled",
                                       [](const std::string &record) {
                                           std::string bytes = readFile(record);
                                           ASSERT_GT(bytes.size(), 4096u);
                                           for (std::size_t at = 4096; at < bytes.size(); at += 4096)
                                               bytes.replace(at, 64, std::string(64, '\x7f'));
                                           writeFile(record, bytes);
                                       }},
                      BrokenRecordCase{"Emptied",
                                       [](const std::string &record) { fs::resize_file(record, 0); }}),
    [](const ::testing::TestParamInfo<BrokenRecordCase> &info) { return std::string(info.param.name); });

// The station folder's disk is full when A's new version and B's photo are placed: the record can't take
// their lines, so nothing is replaced, neither then nor in a later receive that trusts the record.
TEST_F(ArrivalPlacerTest, ABrokenWritersRecordNeverReplacesOnAFullDisk) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    const std::string disk = path("disk");
    fs::create_directories(disk);
    ASSERT_EQ(::mount("kestrune-test", disk.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    StationFolder folder(disk + "/Shared");
    const Placing first = folder.send("A", {{"a.jpg", photo("A", 4000)}});
    ASSERT_EQ(first.outcome.placed, 1u) << first.told;
    const std::string fromA = folder.arrive({{"a.jpg", photo("A2", 4000)}});
    const std::string fromB = folder.arrive({{"a.jpg", photo("B", 4000)}, {"c.jpg", photo("Bc", 100)}});
    const std::string filler = disk + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 1024 && out; ++i)
            out << block << std::flush;
    }
    std::vector<std::pair<Sent, Placing>> sends = {
        {Sent{"A", "a.jpg", photo("A", 4000)}, first},
        {Sent{"A", "a.jpg", photo("A2", 4000)}, folder.placeFrom(fromA, "A")},
        {Sent{"B", "a.jpg", photo("B", 4000)}, folder.placeFrom(fromB, "B")},
    };
    fs::remove(filler);
    sends.push_back(
        {Sent{"B", "a.jpg", photo("B2", 4000)}, folder.send("B", {{"a.jpg", photo("B2", 4000)}})});
    EXPECT_EQ(readFile(folder.at("a.jpg")), photo("A", 4000));
    // B's own earlier photo beside A's may make room for its next one; A's photo never does.
    for (const auto &[sent, placing] : sends)
        EXPECT_EQ(placing.told.find("kept aside a.jpg\n"), std::string::npos)
            << sent.station << ": " << placing.told;
    expectEveryContentKept(folder, sends);
    // A record that could not be written is not left half written.
    WritersRecord reread;
    Fd receiving(
        BeneathRoot::open(folder.fd(), ArchiveBookkeeping::receivingFolderName, O_RDONLY | O_DIRECTORY));
    EXPECT_TRUE(reread.load(receiving.get()));
    EXPECT_TRUE(reread.mentions("a.jpg"));
}

// ---------------------------------------------------------------------------------------------------

struct FoldingCase {
    const char *name;
    FuseDiskImage::Format format;
    std::size_t sizeA;
    std::size_t sizeB;
    bool atOnce;
};

void PrintTo(const FoldingCase &c, std::ostream *out) {
    *out << c.name;
}

class FoldingDisk : public ::testing::TestWithParam<FoldingCase> {};

// On an exFAT station folder station A sends Shoot/a.jpg and
// station B shoot/a.jpg, of equal and of other sizes, one after the other and at once; A then sends a new
// version, and the kept copies the archive holds too are removed. Every content is on the disk, also after a
// remount, or its station was told that it was not placed, with both spellings named; a sums question answers
// only the spelling listed.
TEST_P(FoldingDisk, ReceiveOnAFoldingDisk) {
    const FoldingCase c = GetParam();
    FuseDiskImage disk(c.format, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    const std::string root = QFile::encodeName(disk.mountPoint()).toStdString() + "/Archive";
    std::vector<std::pair<Sent, Placing>> sends;
    const std::string bytesA = photo("A", c.sizeA);
    const std::string bytesB = photo("B", c.sizeB);
    {
        StationFolder folder(root);
        if (c.atOnce) {
            const std::string fromA = folder.arrive({{"Shoot/a.jpg", bytesA}});
            const std::string fromB = folder.arrive({{"shoot/a.jpg", bytesB}});
            std::promise<void> go;
            std::shared_future<void> start = go.get_future().share();
            auto a = std::async(std::launch::async, [&] {
                start.wait();
                return folder.placeFrom(fromA, "A");
            });
            auto b = std::async(std::launch::async, [&] {
                start.wait();
                return folder.placeFrom(fromB, "B");
            });
            go.set_value();
            sends.emplace_back(Sent{"A", "Shoot/a.jpg", bytesA}, a.get());
            sends.emplace_back(Sent{"B", "shoot/a.jpg", bytesB}, b.get());
        } else {
            sends.emplace_back(Sent{"A", "Shoot/a.jpg", bytesA}, folder.send("A", {{"Shoot/a.jpg", bytesA}}));
            sends.emplace_back(Sent{"B", "shoot/a.jpg", bytesB}, folder.send("B", {{"shoot/a.jpg", bytesB}}));
        }
        // Exactly one of the two was placed; the other was told, naming both spellings.
        const bool aPlaced = !toldNotPlaced(sends[0].second.told, "Shoot/a.jpg");
        const bool bPlaced = !toldNotPlaced(sends[1].second.told, "shoot/a.jpg");
        ASSERT_NE(aPlaced, bPlaced) << sends[0].second.told << sends[1].second.told;

        const std::string winner = aPlaced ? "Shoot/a.jpg" : "shoot/a.jpg";
        const std::string loser = aPlaced ? "shoot/a.jpg" : "Shoot/a.jpg";
        const std::string clash = lineAbout(aPlaced ? sends[1].second.told : sends[0].second.told, loser);
        EXPECT_NE(clash.find(winner), std::string::npos) << clash;
        const std::map<std::string, std::string> visible = filesBelow(root);
        ASSERT_EQ(visible.count(winner), 1u);
        EXPECT_EQ(visible.at(winner), aPlaced ? bytesA : bytesB);
        EXPECT_EQ(visible.count(loser), 0u);

        // The station that was placed sends a new version of its own: the first is kept aside.
        const std::string station = aPlaced ? "A" : "B";
        const std::string newer = photo(station + " newer", c.sizeA);
        sends.emplace_back(Sent{station, winner, newer}, folder.send(station, {{winner, newer}}));
        EXPECT_NE(sends.back().second.told.find("kept aside " + winner), std::string::npos)
            << sends.back().second.told;
        // The loser tries again: still told, still not over the other's photo.
        const std::string loserBytes = aPlaced ? bytesB : bytesA;
        sends.emplace_back(Sent{aPlaced ? "B" : "A", loser, loserBytes},
                           folder.send(aPlaced ? "B" : "A", {{loser, loserBytes}}));
        EXPECT_TRUE(toldNotPlaced(sends.back().second.told, loser)) << sends.back().second.told;

        // Sums: only the spelling the disk lists is answered.
        char *text = nullptr;
        std::size_t length = 0;
        std::FILE *out = ::open_memstream(&text, &length);
        StationFolderSums(out).answer(folder.fd(), winner + "\n" + loser + "\n");
        std::fclose(out);
        const std::string answer(text, length);
        std::free(text);
        EXPECT_NE(answer.find("  ./" + winner), std::string::npos) << answer;
        EXPECT_EQ(answer.find("  ./" + loser), std::string::npos) << answer;
        EXPECT_TRUE(StationFolderSums::folderAsListed(folder.fd(), winner.substr(0, winner.find('/'))));
        EXPECT_FALSE(StationFolderSums::folderAsListed(folder.fd(), loser.substr(0, loser.find('/'))));

        const KeptCopies::Found found = KeptCopies::find(QString::fromStdString(root));
        KeptCopies::remove(found);
        expectEveryContentKept(folder, sends);
    }
    ASSERT_TRUE(disk.killDriver());
    ASSERT_TRUE(disk.remount());
    StationFolder again(root);
    expectEveryContentKept(again, sends);
}

INSTANTIATE_TEST_SUITE_P(
    Twins, FoldingDisk,
    ::testing::Values(
        FoldingCase{"EqualSizesOneAfterTheOther", FuseDiskImage::Format::exfat, 49152, 49152, false},
        FoldingCase{"OtherSizesOneAfterTheOther", FuseDiskImage::Format::exfat, 50000, 3000000, false},
        FoldingCase{"EqualSizesAtOnce", FuseDiskImage::Format::exfat, 49152, 49152, true},
        FoldingCase{"OtherSizesAtOnce", FuseDiskImage::Format::exfat, 3000000, 50000, true}),
    [](const ::testing::TestParamInfo<FoldingCase> &info) { return std::string(info.param.name); });

// Stations "studio" and "Studio" on an exFAT station folder: the beside folder of one is the other's
// folder to the disk, which is a clash, told with both names, never a placing into the other's folder.
TEST(FoldingDiskStations, ReceiveOnAFoldingDiskFromStudioAndstudio) {
    FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    StationFolder folder(QFile::encodeName(disk.mountPoint()).toStdString() + "/Archive");
    std::vector<std::pair<Sent, Placing>> sends;
    for (const auto &[station, label] : {std::pair{"Cam", "cam"}, {"studio", "lower"}, {"Studio", "upper"}}) {
        const std::string bytes = photo(label, 20000);
        sends.emplace_back(Sent{station, "a.jpg", bytes}, folder.send(station, {{"a.jpg", bytes}}));
    }
    EXPECT_EQ(readFile(folder.at("a.jpg")), photo("cam", 20000));
    EXPECT_NE(sends[1].second.told.find("archived beside a.jpg"), std::string::npos) << sends[1].second.told;
    EXPECT_EQ(readFile(folder.at("studio/a.jpg")), photo("lower", 20000));
    ASSERT_TRUE(toldNotPlaced(sends[2].second.told, "a.jpg")) << sends[2].second.told;
    const std::string clash = lineAbout(sends[2].second.told, "a.jpg");
    EXPECT_NE(clash.find("Studio"), std::string::npos) << clash;
    EXPECT_NE(clash.find("studio"), std::string::npos) << clash;
    expectEveryContentKept(folder, sends);
    // Studio's own photo folder, sent as "Studio/x.jpg", is studio's folder to the disk as well.
    const Placing own = folder.send("Studio", {{"Studio/x.jpg", "x"}});
    EXPECT_TRUE(toldNotPlaced(own.told, "Studio/x.jpg")) << own.told;
    EXPECT_EQ(filesBelow(folder.root()).count("studio/x.jpg"), 0u);
}

// NTFS through lowntfs-3g with "ignore_case" lists names only in lower case: a station whose name has a
// capital can't have a folder beside another station's photo there, and is told how to mount the disk.
TEST(FoldingDiskStations, ADiskListingOnlyLowerCaseSaysHowToMountItWhenAPhotoCannotGoBeside) {
    FuseDiskImage disk(FuseDiskImage::Format::ntfsIgnoringCase, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    StationFolder folder(QFile::encodeName(disk.mountPoint()).toStdString() + "/archive");
    std::vector<std::pair<Sent, Placing>> sends;
    for (const auto &[station, label] : {std::pair{"cam", "cam"}, {"Studio", "studio"}}) {
        const std::string bytes = photo(label, 20000);
        sends.emplace_back(Sent{station, "a.jpg", bytes}, folder.send(station, {{"a.jpg", bytes}}));
    }
    const std::string line = lineAbout(sends[1].second.told, "a.jpg");
    EXPECT_NE(line.find("mount the disk again without the “ignore_case” option"), std::string::npos) << line;
    expectEveryContentKept(folder, sends);
}

} // namespace
