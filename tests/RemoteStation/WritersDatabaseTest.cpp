// The record of who placed what as a database, through the receive program's own placing on real disks:
// what a receive costs, the earlier forms carried over, a damaged database mended, a receive killed at
// any moment, and links planted beside the database.
#include "Copy/ArchiveBookkeeping.h"
#include "Copy/Fd.h"
#include "ReceiveTool/ArrivalPlacer.h"
#include "ReceiveTool/WritersRecord.h"

#include "FuseDiskImage.h"

#include <openssl/evp.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

void writeFile(const std::string &path, const std::string &bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string sha256Hex(const std::string &bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

struct Placed {
    ArrivalPlacer::Outcome outcome;
    std::string told;
};

class Folder {
public:
    explicit Folder(std::string root) : root_(std::move(root)) { fs::create_directories(root_); }
    std::string at(const std::string &rel) const { return root_ + "/" + rel; }
    std::string receiving() const { return at(ArchiveBookkeeping::receivingFolderName); }
    std::string database() const { return receiving() + "/" + WritersRecord::fileName; }

    Placed send(const std::string &station, const std::vector<std::pair<std::string, std::string>> &files) {
        const std::string arrived = receiving() + "/" + std::to_string(counter_++) + "/arrived";
        for (const auto &[path, bytes] : files)
            writeFile(arrived + "/" + path, bytes);
        Placed result;
        char *text = nullptr;
        std::size_t length = 0;
        std::FILE *tell = ::open_memstream(&text, &length);
        Fd stationFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        Fd arrivedFd(::open(arrived.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ArrivalPlacer placer(stationFd.get(), station, std::string(), tell);
        result.outcome = placer.place(arrivedFd.get(), "kept-" + std::to_string(counter_++), 20s);
        std::fclose(tell);
        result.told.assign(text, length);
        std::free(text);
        fs::remove_all(fs::path(arrived).parent_path());
        return result;
    }

    // A record of `count` claims of station `station` in `folders` folders, written directly.
    void claim(const std::string &station, int count, int folders) {
        fs::create_directories(receiving());
        Fd receivingFd(::open(receiving().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        WritersRecord record;
        ASSERT_TRUE(record.load(receivingFd.get()));
        for (int i = 0; i < count; ++i)
            record.note("Day " + std::to_string(i % folders) + "/IMG_" + std::to_string(i) + ".CR3", station,
                        sha256Hex(std::to_string(i)), 10);
        ASSERT_EQ(record.save(receivingFd.get(), 0600, [](const std::string &) { return std::nullopt; }), 0);
    }

private:
    std::string root_;
    int counter_ = 0;
};

class WritersDatabase : public ::testing::Test {
protected:
    std::string path(const std::string &rel) const { return dir.path().toStdString() + "/" + rel; }
    QTemporaryDir dir;
};

// The steps the record's statements take for one receive of 20 photos are the same whether the folder's
// record holds 2,000 claims or 20,000: each arrival is looked up by its key, nothing is scanned whole.
TEST_F(WritersDatabase, AReceiveCostsWhatItSendsNotWhatTheFolderHolds) {
    const auto stepsOfAReceive = [&](const std::string &name, int held) {
        Folder folder(path(name));
        if (held > 0)
            folder.claim("Cam", held, 2);
        fs::create_directories(folder.receiving());
        Fd receiving(::open(folder.receiving().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        WritersRecord record;
        EXPECT_TRUE(record.load(receiving.get()));
        for (int i = 0; i < 20; ++i) {
            const std::string path = "Day 1/new_" + std::to_string(i) + ".CR3";
            record.readFor(path);
            record.writerOf(path, sha256Hex(path));
            record.note(path, "Cam", sha256Hex(path), 10);
        }
        EXPECT_EQ(record.save(receiving.get(), 0600, [](const std::string &) { return std::nullopt; }), 0);
        EXPECT_EQ(record.fullScanSteps(), 0u) << name;
        return record.stepsTaken();
    };
    const std::uint64_t some = stepsOfAReceive("Some", 2000);
    const std::uint64_t many = stepsOfAReceive("Many", 20000);
    EXPECT_GT(some, 0u);
    EXPECT_LE(some, 100u * 20) << "more than a few steps an arrival";
    EXPECT_LE(many, some + some / 20)
        << "a receive into a folder of 20,000 took " << many << " steps, into one of 2,000 " << some;
}

// A valid record of the first form far larger than a part ever was is carried over whole, and after it
// every station sends into any folder: A's own next version takes its name, B's goes beside A's.
TEST_F(WritersDatabase, AnyOlderRecordIsCarriedOverAndNeverClosesAFolder) {
    Folder folder(path("Shared"));
    writeFile(folder.at("Shoot/a.jpg"), "A's a");
    std::string text = "kestrune writers record 1\n";
    const std::string hashOfA = sha256Hex("A's a");
    const int lines = 150000;
    for (int i = 0; i < lines; ++i) {
        const std::string photo = "Old " + std::to_string(i % 300) + "/IMG_" + std::to_string(i) + ".CR3";
        text += std::to_string(photo.size()) + " 1 " + sha256Hex(photo) + "\n" + photo + "A\n";
    }
    text += "11 1 " + hashOfA + "\nShoot/a.jpgA\n";
    text += "end " + std::to_string(lines + 1) + " " + sha256Hex(text) + "\n";
    ASSERT_GT(text.size(), 8u << 20);
    writeFile(folder.receiving() + "/writers", text);

    const Placed own = folder.send("A", {{"Shoot/a.jpg", "A's a, version 2"}});
    EXPECT_EQ(readFile(folder.at("Shoot/a.jpg")), "A's a, version 2") << own.told;
    const Placed other = folder.send("B", {{"Shoot/a.jpg", "B's a"}, {"Elsewhere/b.jpg", "B's b"}});
    EXPECT_EQ(other.outcome.notPlaced, 0u) << other.told;
    EXPECT_EQ(readFile(folder.at("B/Shoot/a.jpg")), "B's a") << other.told;
    EXPECT_EQ(readFile(folder.at("Elsewhere/b.jpg")), "B's b") << other.told;
    Fd receiving(::open(folder.receiving().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    WritersRecord record;
    ASSERT_TRUE(record.load(receiving.get()));
    EXPECT_FALSE(record.pastUnknown());
    EXPECT_EQ(record.writerOf("Old 7/IMG_149707.CR3", sha256Hex("Old 7/IMG_149707.CR3")), "A");
}

// A database with one page of its claims garbled is found, kept aside and said, and the new one holds
// every claim that could still be read: A's own photos in the other folders keep taking their names.
TEST_F(WritersDatabase, ADamagedDatabaseIsSaidAndMendedKeepingWhatCanBeRead) {
    Folder folder(path("Shared"));
    std::vector<std::pair<std::string, std::string>> photos;
    for (int i = 0; i < 2000; ++i)
        photos.emplace_back("Day " + std::to_string(i % 20) + "/IMG_" + std::to_string(i) + ".CR3",
                            "A's photo " + std::to_string(i));
    ASSERT_EQ(folder.send("A", photos).outcome.placed, photos.size());
    std::string bytes = readFile(folder.database());
    const std::size_t pages = bytes.size() / 4096;
    ASSERT_GT(pages, 20u);
    bytes.replace((pages / 2) * 4096, 4096, std::string(4096, '\x55'));
    writeFile(folder.database(), bytes);

    std::vector<std::pair<std::string, std::string>> again;
    for (const auto &[name, content] : photos)
        again.emplace_back(name, content + ", version 2");
    const Placed mended = folder.send("A", again);
    EXPECT_NE(mended.told.find("was damaged; it was moved to .kestrune-receiving/writers.broken-"),
              std::string::npos)
        << mended.told.substr(0, 2000);
    std::size_t ownTaken = 0;
    for (const auto &[name, content] : again)
        ownTaken += readFile(folder.at(name)) == content ? 1 : 0;
    EXPECT_GT(ownTaken, photos.size() * 3 / 4) << "the claims that could be read were not carried over";
    std::size_t kept = 0;
    for (const auto &entry : fs::directory_iterator(folder.receiving()))
        kept += entry.path().filename().string().rfind(ArchiveBookkeeping::brokenRecordPrefix, 0) == 0 &&
                        fs::exists(entry.path() / WritersRecord::fileName)
                    ? 1
                    : 0;
    EXPECT_EQ(kept, 1u);
    // B's photo of a name whose claim was lost still goes beside: the new record is past unknown.
    const Placed fromB = folder.send("B", {{photos[0].first, "B's"}, {photos[1].first, "B's too"}});
    EXPECT_EQ(fromB.told.find("kept aside"), std::string::npos) << fromB.told;
}

// A receive killed at any moment of its saves leaves a record that opens whole, holds every save that was
// confirmed before the kill, and of the save it was killed in either all or nothing.
std::string killedPath(int round, int save, int i) {
    return "R" + std::to_string(round) + "/F" + std::to_string(i % 25) + "/S" + std::to_string(save) + "_" +
           std::to_string(i);
}

void killedAtAnyMoment(const std::string &disk, int rounds, unsigned moments = 20261225) {
    // Saves large enough that a kill often lands while a commit writes its pages.
    constexpr int kNotes = 20000;
    std::mt19937 random(moments);
    double saveSeconds = 0.01;
    for (int round = 0; round < rounds; ++round) {
        // A station folder a round, so the disk never fills.
        const std::string root = disk + "/Round " + std::to_string(round);
        if (round > 0)
            fs::remove_all(disk + "/Round " + std::to_string(round - 1));
        fs::create_directories(root + "/.kestrune-receiving");
        int confirmed[2];
        ASSERT_EQ(::pipe(confirmed), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(confirmed[0]);
            Fd receiving(::open((root + "/.kestrune-receiving").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            for (int save = 0; save < 1000; ++save) {
                WritersRecord record;
                if (!record.load(receiving.get()))
                    ::_exit(2);
                for (int i = 0; i < kNotes; ++i)
                    record.note(killedPath(round, save, i), "K", std::string(64, 'a'), 1);
                if (record.save(receiving.get(), 0600, [](const std::string &) { return std::nullopt; }) != 0)
                    ::_exit(3);
                const char done = 1;
                if (::write(confirmed[1], &done, 1) != 1)
                    ::_exit(4);
            }
            ::_exit(0);
        }
        ::close(confirmed[1]);
        // Two saves confirmed, their pace taken, then killed at a moment somewhere in a save.
        int saves = 0;
        char done = 0;
        const auto start = std::chrono::steady_clock::now();
        while (saves < 2 && ::read(confirmed[0], &done, 1) == 1)
            ++saves;
        if (saves == 2)
            saveSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 2;
        std::uniform_real_distribution<double> moment(0, saveSeconds);
        std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
        ::kill(child, SIGKILL);
        while (::read(confirmed[0], &done, 1) == 1)
            ++saves;
        ::close(confirmed[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        Fd receiving(::open((root + "/.kestrune-receiving").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        WritersRecord record;
        ASSERT_TRUE(record.load(receiving.get())) << "round " << round;
        ASSERT_FALSE(record.pastUnknown()) << "round " << round;
        for (int save = 0; save < saves; ++save)
            for (int i : {0, kNotes / 2, kNotes - 1})
                ASSERT_EQ(record.writerOf(killedPath(round, save, i), std::string(64, 'a')), "K")
                    << "round " << round << " save " << save;
        const bool first = !record.writerOf(killedPath(round, saves, 0), std::string(64, 'a')).empty();
        for (int i : {1, kNotes / 2, kNotes - 1})
            ASSERT_EQ(!record.writerOf(killedPath(round, saves, i), std::string(64, 'a')).empty(), first)
                << "round " << round << ": a save killed counted in part";
    }
}

TEST_F(WritersDatabase, KilledAtAnyMomentTheRecordHolds) {
    killedAtAnyMoment(path("Shared"), 8);
}

// The same on exFAT and NTFS disks through their FUSE drivers, as archive disks plugged into the Backup
// Station.
TEST_F(WritersDatabase, KilledAtAnyMomentTheRecordHoldsOnAFuseExfatDisk) {
    FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice, {}, 64 * 1024 * 1024);
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    killedAtAnyMoment(QFile::encodeName(disk.mountPoint()).toStdString() + "/Archive", 8);
}

// Eight more kills on exFAT at moments of their own, in a case of their own so that each half keeps
// within a test's time on a busy machine with the sanitizers.
TEST_F(WritersDatabase, KilledAtOtherMomentsTheRecordHoldsOnAFuseExfatDisk) {
    FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice, {}, 64 * 1024 * 1024);
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    killedAtAnyMoment(QFile::encodeName(disk.mountPoint()).toStdString() + "/Archive", 8, 20261226);
}

TEST_F(WritersDatabase, KilledAtAnyMomentTheRecordHoldsOnAFuseNtfsDisk) {
    FuseDiskImage disk(FuseDiskImage::Format::ntfs, FuseDiskImage::Attach::loopDevice, {}, 64 * 1024 * 1024);
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    killedAtAnyMoment(QFile::encodeName(disk.mountPoint()).toStdString() + "/Archive", 8);
}

// Station A's large send places slowly (a slow disk): far longer than station B's receive into another
// folder of the station folder may wait for the lock. B's receive is placed while A's goes on, and A's
// places every photo all the same.
TEST_F(WritersDatabase, AStationSendingMuchNeverBlocksAnother) {
    Folder folder(path("Shared"));
    ASSERT_EQ(folder.send("A", {{"Trip/first.jpg", "A's first"}}).outcome.placed, 1u);
    const std::string arrivedA = path("arrivedA");
    const std::size_t count = 300;
    for (std::size_t i = 0; i < count; ++i)
        writeFile(arrivedA + "/Trip/IMG_" + std::to_string(i) + ".jpg", "A's " + std::to_string(i));
    writeFile(path("arrivedB") + "/Other/b.jpg", "B's b");
    Fd stationFd(::open(path("Shared").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::atomic<bool> aPlacing{false};
    std::atomic<bool> bDone{false};
    std::atomic<std::size_t> aPlacedAfterB{0};
    ArrivalPlacer::Outcome outcomeA;
    std::FILE *quiet = std::fopen("/dev/null", "w");
    std::thread a([&] {
        Fd arrived(::open(arrivedA.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ArrivalPlacer placer(stationFd.get(), "A", std::string(), quiet);
        placer.setBeforeEach([&](std::size_t) {
            aPlacing = true;
            std::this_thread::sleep_for(30ms);
            if (bDone)
                ++aPlacedAfterB;
        });
        outcomeA = placer.place(arrived.get(), "kept-a", 20s);
        aPlacing = true;
    });
    for (int i = 0; i < 2000 && !aPlacing; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(aPlacing);
    char *text = nullptr;
    std::size_t length = 0;
    std::FILE *tell = ::open_memstream(&text, &length);
    Fd arrivedB(::open(path("arrivedB").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ArrivalPlacer placerB(stationFd.get(), "B", std::string(), tell);
    const ArrivalPlacer::Outcome outcomeB = placerB.place(arrivedB.get(), "kept-b", 5s);
    bDone = true;
    std::fclose(tell);
    const std::string toldB(text, length);
    std::free(text);
    a.join();
    std::fclose(quiet);
    EXPECT_FALSE(outcomeB.lockTimedOut) << toldB;
    EXPECT_EQ(outcomeB.placed, 1u) << toldB;
    EXPECT_EQ(readFile(folder.at("Other/b.jpg")), "B's b");
    EXPECT_GT(aPlacedAfterB.load(), 0u) << "B waited for the whole of A's send";
    EXPECT_EQ(outcomeA.placed, count);
    EXPECT_EQ(outcomeA.notPlaced, 0u);
}

// Links a group member plants under the names SQLite keeps beside the database, and under the database's
// own name: none is followed, none blocks a receive, and what they point at is never touched.
TEST_F(WritersDatabase, LinksPlantedByAGroupMemberBlockNothing) {
    Folder folder(path("Shared"));
    ASSERT_EQ(folder.send("A", {{"a.jpg", "A's a"}}).outcome.placed, 1u);
    const std::string target = path("elsewhere");
    writeFile(target, "someone else's file");
    for (const char *name : {"writers.sqlite-journal", "writers.sqlite-wal", "writers.sqlite-shm"})
        fs::create_symlink(target, folder.receiving() + "/" + name);
    const Placed own = folder.send("A", {{"a.jpg", "A's a, version 2"}});
    EXPECT_EQ(readFile(folder.at("a.jpg")), "A's a, version 2") << own.told;
    // Said, and the record itself kept: nothing was damaged.
    EXPECT_EQ(own.told.find("was damaged"), std::string::npos) << own.told;
    EXPECT_NE(own.told.find("had something beside it that it does not write"), std::string::npos) << own.told;
    const Placed other = folder.send("B", {{"a.jpg", "B's a"}});
    EXPECT_EQ(readFile(folder.at("B/a.jpg")), "B's a") << other.told;
    EXPECT_EQ(readFile(target), "someone else's file");

    // The database's own name a link to a file elsewhere: kept aside, a new record begun.
    fs::rename(folder.database(), path("moved.sqlite"));
    fs::create_symlink(path("moved.sqlite"), folder.database());
    const std::string before = readFile(path("moved.sqlite"));
    const Placed relinked = folder.send("B", {{"c.jpg", "B's c"}});
    EXPECT_EQ(relinked.outcome.notPlaced, 0u) << relinked.told;
    EXPECT_EQ(readFile(path("moved.sqlite")), before);
    EXPECT_FALSE(fs::is_symlink(folder.database()));
    EXPECT_EQ(readFile(folder.at("a.jpg")), "A's a, version 2");
}

} // namespace
