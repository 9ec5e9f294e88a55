// The record of who placed what, through the ordinary events that take it away or outgrow it: an update
// from the older receive helper (its record in the account's home) or from a record of an earlier form,
// the record removed, the archive copied without its hidden folders, a photo placed while the disk was
// full, a look over a folder's claims, and a receive killed while it wrote the record. In each, no other
// station's photo ever takes a photo's name.
#include "Copy/ArchiveBookkeeping.h"
#include "Copy/Fd.h"
#include "ReceiveTool/ArrivalPlacer.h"
#include "ReceiveTool/WritersRecord.h"
#include "ReceiveTool/WritersRecordOldForms.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/mount.h>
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
    out.flush();
    ASSERT_TRUE(out) << path;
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

// A station folder and the receives into it, each from its own arrivals folder, as a transfer leaves them.
class Folder {
public:
    explicit Folder(std::string root) : root_(std::move(root)) { fs::create_directories(root_); }
    std::string at(const std::string &rel) const { return root_ + "/" + rel; }
    std::string receiving() const { return at(ArchiveBookkeeping::receivingFolderName); }

    std::string arrive(const std::vector<std::pair<std::string, std::string>> &files) {
        const std::string arrived =
            receiving() + "/" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + "/arrived";
        fs::create_directories(arrived);
        for (const auto &[path, bytes] : files)
            writeFile(arrived + "/" + path, bytes);
        return arrived;
    }

    Placed placeFrom(const std::string &arrived, const std::string &station) {
        Placed result;
        char *text = nullptr;
        std::size_t length = 0;
        std::FILE *tell = ::open_memstream(&text, &length);
        Fd stationFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        Fd arrivedFd(::open(arrived.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_TRUE(stationFd.valid() && arrivedFd.valid());
        ArrivalPlacer placer(stationFd.get(), station, std::string(), tell);
        result.outcome = placer.place(arrivedFd.get(),
                                      "2026-12-25_080000_" + station + "_" + std::to_string(counter_++), 20s);
        std::fclose(tell);
        result.told.assign(text, length);
        std::free(text);
        fs::remove_all(fs::path(arrived).parent_path());
        return result;
    }

    Placed send(const std::string &station, const std::vector<std::pair<std::string, std::string>> &files) {
        return placeFrom(arrive(files), station);
    }

private:
    std::string root_;
    int counter_ = 0;
};

bool toldNotPlaced(const Placed &placed, const std::string &path) {
    return placed.told.find("kestrune receive: \"" + path + "\" not placed: ") != std::string::npos;
}

// The older helper's record of a station folder: "<file number>\t<station>\t<path>" per line, in the
// account's home, under the SHA-256 of the folder's real path.
void writeOlderRecord(const std::string &home, const std::string &stationFolder,
                      const std::vector<std::pair<std::string, std::string>> &placedBy) {
    std::string lines;
    for (const auto &[path, station] : placedBy) {
        struct stat st {};
        ASSERT_EQ(::stat((stationFolder + "/" + path).c_str(), &st), 0) << path;
        lines += std::to_string(st.st_ino) + "\t" + station + "\t" + path + "\n";
    }
    writeFile(home + "/Library/Application Support/Kestrune/receive-writers/" +
                  sha256Hex(fs::canonical(stationFolder).string()),
              lines);
}

class MissingWritersRecord : public ::testing::Test {
public:
    std::string path(const std::string &rel) const { return dir.path().toStdString() + "/" + rel; }

protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const char *home = std::getenv("HOME");
        savedHome = home ? home : "";
        ::setenv("HOME", path("home").c_str(), 1);
        fs::create_directories(path("home"));
    }
    void TearDown() override { ::setenv("HOME", savedHome.c_str(), 1); }

    QTemporaryDir dir;
    std::string savedHome;
};

struct Event {
    const char *name;
    // Takes the folder through the event after station A's photos a.jpg and b.jpg stand in it; gives the
    // folder that B then sends into.
    std::function<std::string(MissingWritersRecord &, Folder &)> happen;
};

void PrintTo(const Event &event, std::ostream *out) {
    *out << event.name;
}

class AMissingWritersRecord : public MissingWritersRecord, public ::testing::WithParamInterface<Event> {};

// Station A's photos stand in the folder; the record goes the way of the event; station B sends photos
// under both names: A's photos keep their names, B's go beside them, named as such.
TEST_P(AMissingWritersRecord, NeverLetsAnotherStationsPhotoTakeAName) {
    Folder first(path("Shared"));
    const std::string folderB = GetParam().happen(*this, first);
    if (HasFatalFailure())
        return;
    Folder folder(folderB);
    ASSERT_EQ(readFile(folder.at("a.jpg")), "A's a");
    const Placed fromB = folder.send("B", {{"a.jpg", "B's a, of another size"}, {"Sub/b.jpg", "B's b"}});
    EXPECT_EQ(readFile(folder.at("a.jpg")), "A's a") << fromB.told;
    EXPECT_EQ(readFile(folder.at("Sub/b.jpg")), "A's b") << fromB.told;
    EXPECT_EQ(readFile(folder.at("B/a.jpg")), "B's a, of another size") << fromB.told;
    EXPECT_EQ(readFile(folder.at("B/Sub/b.jpg")), "B's b") << fromB.told;
    EXPECT_NE(fromB.told.find("kestrune receive: archived beside a.jpg\n"), std::string::npos) << fromB.told;
    EXPECT_EQ(fromB.told.find("kept aside"), std::string::npos) << fromB.told;
    EXPECT_FALSE(fs::exists(folder.at(ArchiveBookkeeping::keptFolderName))) << fromB.told;

    // And again, once the record has begun anew.
    const Placed again = folder.send("B", {{"a.jpg", "B's a, once more"}});
    EXPECT_EQ(readFile(folder.at("a.jpg")), "A's a") << again.told;
    EXPECT_EQ(again.told.find("kept aside a.jpg"), std::string::npos) << again.told;
}

// A's photos, placed by the receive before this one, whose record was one file of the first form.
void placedInTheFirstForm(Folder &folder) {
    writeFile(folder.at("a.jpg"), "A's a");
    writeFile(folder.at("Sub/b.jpg"), "A's b");
    std::string text = "kestrune writers record 1\n";
    for (const std::string &path : {std::string("a.jpg"), std::string("Sub/b.jpg")}) {
        const std::string hash = sha256Hex(readFile(folder.at(path)));
        text += std::to_string(path.size()) + " 1 " + hash + "\n" + path + "A\n";
    }
    text += "end 2 " + sha256Hex(text) + "\n";
    writeFile(folder.receiving() + "/" + WritersRecordOldForms::kIndexName, text);
}

std::string placedByA(Folder &folder) {
    const Placed placed = folder.send("A", {{"a.jpg", "A's a"}, {"Sub/b.jpg", "A's b"}});
    EXPECT_EQ(placed.outcome.placed, 2u) << placed.told;
    return placed.told;
}

INSTANTIATE_TEST_SUITE_P(
    Events, AMissingWritersRecord,
    ::testing::Values(
        Event{"PlacedByTheOlderHelper",
              [](MissingWritersRecord &test, Folder &folder) {
                  // The older helper placed them and kept its record in the account's home; the receiving
                  // folder holds nothing of it.
                  writeFile(folder.at("a.jpg"), "A's a");
                  writeFile(folder.at("Sub/b.jpg"), "A's b");
                  writeOlderRecord(test.path("home"), folder.at("."), {{"a.jpg", "A"}, {"Sub/b.jpg", "A"}});
                  return folder.at(".");
              }},
        Event{"KeptInTheFirstForm",
              [](MissingWritersRecord &, Folder &folder) {
                  placedInTheFirstForm(folder);
                  return folder.at(".");
              }},
        Event{"RecordRemoved",
              [](MissingWritersRecord &, Folder &folder) {
                  placedByA(folder);
                  fs::remove(folder.receiving() + "/" + WritersRecord::fileName);
                  return folder.at(".");
              }},
        Event{"MadeAndNeverWritten",
              [](MissingWritersRecord &, Folder &folder) {
                  // As a receive killed between making the file and its first transaction leaves it.
                  placedByA(folder);
                  fs::remove(folder.receiving() + "/" + WritersRecord::fileName);
                  writeFile(folder.receiving() + "/" + WritersRecord::fileName, "");
                  return folder.at(".");
              }},
        Event{"CopiedWithoutItsHiddenFolders",
              [](MissingWritersRecord &test, Folder &folder) {
                  placedByA(folder);
                  const std::string copy = test.path("Copy");
                  const std::string command =
                      "/usr/bin/rsync -a --exclude='.*' '" + folder.at(".") + "/' '" + copy + "/'";
                  EXPECT_EQ(std::system(command.c_str()), 0) << command;
                  EXPECT_FALSE(fs::exists(copy + "/" + ArchiveBookkeeping::receivingFolderName));
                  return copy;
              }}),
    [](const ::testing::TestParamInfo<Event> &info) { return std::string(info.param.name); });

// A photo from the older helper that B sends under its name keeps it; A's own next version of a photo
// the older helper placed for A takes the name, with the old one kept; a file whose number no longer is
// the one the older record names is nobody's, and keeps its name too.
TEST_F(MissingWritersRecord, AMissingWritersRecordCarriesTheOlderHelpersOver) {
    Folder folder(path("Shared"));
    writeFile(folder.at("a.jpg"), "A's a");
    writeFile(folder.at("Sub/b.jpg"), "A's b");
    writeFile(folder.at("c.jpg"), "A's c");
    writeOlderRecord(path("home"), folder.at("."), {{"a.jpg", "A"}, {"Sub/b.jpg", "A"}, {"c.jpg", "A"}});
    // c.jpg written anew since: another file under the name (made while the first stood, so never under
    // its number).
    writeFile(folder.at("c.jpg.tmp"), "someone's c");
    fs::rename(folder.at("c.jpg.tmp"), folder.at("c.jpg"));

    const Placed fromA = folder.send("A", {{"Sub/b.jpg", "A's b, version 2"}, {"c.jpg", "A's c, version 2"}});
    EXPECT_EQ(readFile(folder.at("Sub/b.jpg")), "A's b, version 2") << fromA.told;
    EXPECT_NE(fromA.told.find("kestrune receive: kept aside Sub/b.jpg\n"), std::string::npos) << fromA.told;
    EXPECT_EQ(readFile(folder.at("c.jpg")), "someone's c") << fromA.told;
    EXPECT_EQ(readFile(folder.at("A/c.jpg")), "A's c, version 2") << fromA.told;
    EXPECT_NE(fromA.told.find("c.jpg was there before this station folder's record"), std::string::npos)
        << fromA.told;

    const Placed fromB = folder.send("B", {{"a.jpg", "B's a"}, {"Sub/b.jpg", "B's b"}});
    EXPECT_EQ(readFile(folder.at("a.jpg")), "A's a") << fromB.told;
    EXPECT_EQ(readFile(folder.at("Sub/b.jpg")), "A's b, version 2") << fromB.told;
    EXPECT_EQ(fromB.told.find("kept aside"), std::string::npos) << fromB.told;
}

// The files a record of an earlier form is made of, once carried over: kept whole in a folder of their
// own in the receiving folder, never removed, never read again.
void expectCarriedAside(Folder &folder, const std::map<std::string, std::string> &files) {
    std::vector<std::string> kept;
    for (const auto &entry : fs::directory_iterator(folder.receiving()))
        if (entry.path().filename().string().rfind(WritersRecord::carriedPrefix, 0) == 0)
            kept.push_back(entry.path().string());
    ASSERT_EQ(kept.size(), 1u);
    for (const auto &[name, bytes] : files) {
        EXPECT_FALSE(fs::exists(folder.receiving() + "/" + name)) << name;
        EXPECT_EQ(readFile(kept[0] + "/" + name), bytes) << name;
    }
    EXPECT_TRUE(fs::is_regular_file(folder.receiving() + "/" + WritersRecord::fileName));
}

// A record of the first form is carried over as it was written, with what a killed receive was writing
// beside it: A's own next version takes its name, with the old one kept, and B's photo goes beside A's.
TEST_F(MissingWritersRecord, AMissingWritersRecordOfTheFirstFormIsCarriedOver) {
    Folder folder(path("Shared"));
    placedInTheFirstForm(folder);
    const std::string index = readFile(folder.receiving() + "/" + WritersRecordOldForms::kIndexName);
    writeFile(folder.receiving() + "/writers.new-999999-0", "kestrune writers record 1\nhalf");
    writeFile(folder.at("writers.new-999999-0"), "a photo of that name");
    const Placed fromA = folder.send("A", {{"Sub/b.jpg", "A's b, version 2"}});
    EXPECT_EQ(readFile(folder.at("Sub/b.jpg")), "A's b, version 2") << fromA.told;
    EXPECT_NE(fromA.told.find("kestrune receive: kept aside Sub/b.jpg\n"), std::string::npos) << fromA.told;
    expectCarriedAside(folder,
                       {{"writers", index}, {"writers.new-999999-0", "kestrune writers record 1\nhalf"}});
    EXPECT_EQ(readFile(folder.at("writers.new-999999-0")), "a photo of that name");
    const Placed fromB = folder.send("B", {{"a.jpg", "B's a"}});
    EXPECT_EQ(readFile(folder.at("a.jpg")), "A's a") << fromB.told;
    EXPECT_EQ(readFile(folder.at("B/a.jpg")), "B's a") << fromB.told;
}

// A placed while the station folder's disk is full: the claim can't be written, so the photo is not
// placed, the words say the disk is full, and A keeps it; once there is room, B's photo of that name is
// placed, and A's, sent again, goes beside it.
TEST_F(MissingWritersRecord, AMissingWritersRecordLineOnAFullDiskLeavesThePhotoUnplaced) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    const std::string disk = path("disk");
    fs::create_directories(disk);
    ASSERT_EQ(::mount("kestrune-test", disk.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    Folder folder(disk + "/Shared");
    ASSERT_EQ(folder.send("A", {{"first.jpg", "A's first"}}).outcome.placed, 1u);
    const std::string fromA = folder.arrive({{"a.jpg", std::string(3000, 'A')}});
    const std::string filler = disk + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 1024 && out; ++i)
            out << block << std::flush;
    }
    const Placed full = folder.placeFrom(fromA, "A");
    EXPECT_TRUE(toldNotPlaced(full, "a.jpg")) << full.told;
    EXPECT_NE(full.told.find("disk is full (No space left on device)"), std::string::npos) << full.told;
    EXPECT_EQ(full.told.find("another station"), std::string::npos) << full.told;
    EXPECT_FALSE(fs::exists(folder.at("a.jpg")));
    fs::remove(filler);

    const Placed fromB = folder.send("B", {{"a.jpg", std::string(3000, 'B')}});
    EXPECT_EQ(readFile(folder.at("a.jpg")), std::string(3000, 'B')) << fromB.told;
    const Placed resent = folder.send("A", {{"a.jpg", std::string(3000, 'A')}});
    EXPECT_EQ(readFile(folder.at("a.jpg")), std::string(3000, 'B')) << resent.told;
    EXPECT_EQ(readFile(folder.at("A/a.jpg")), std::string(3000, 'A')) << resent.told;
    EXPECT_EQ(readFile(folder.at("first.jpg")), "A's first");
}

// A look over a folder full of claims of files that are away, in the very receive that claims A's n.jpg:
// A's claim stays, the away ones are only counted, and B's n.jpg then goes beside A's.
TEST_F(MissingWritersRecord, AClaimIsNeverLostToALookOverItsFolder) {
    Folder folder(path("Shared"));
    fs::create_directories(folder.receiving());
    Fd receiving(::open(folder.receiving().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto nothingStands = [](const std::string &) { return std::nullopt; };
    {
        WritersRecord record;
        ASSERT_TRUE(record.load(receiving.get()));
        for (int i = 0; i < 1000; ++i)
            record.note("g" + std::to_string(i) + ".jpg", "Gone", std::string(64, 'e'), 10);
        ASSERT_EQ(record.save(receiving.get(), 0600, nothingStands), 0);
    }
    WritersRecord::setLookAlwaysForTests(true);
    const Placed fromA = folder.send("A", {{"n.jpg", "A's n"}});
    WritersRecord::setLookAlwaysForTests(false);
    ASSERT_EQ(readFile(folder.at("n.jpg")), "A's n") << fromA.told;
    const Placed fromB = folder.send("B", {{"n.jpg", "B's n"}});
    EXPECT_EQ(readFile(folder.at("n.jpg")), "A's n") << fromB.told;
    EXPECT_EQ(readFile(folder.at("B/n.jpg")), "B's n") << fromB.told;
    WritersRecord record;
    ASSERT_TRUE(record.load(receiving.get()));
    EXPECT_EQ(record.writerOf("g999.jpg", std::string(64, 'e')), "Gone");
    // A's own next version still takes the name.
    const Placed own = folder.send("A", {{"n.jpg", "A's n, version 2"}});
    EXPECT_EQ(readFile(folder.at("n.jpg")), "A's n, version 2") << own.told;
}

// A claim whose photo is away is forgotten only once it was away at kAwayCompactions compactions and for
// kAwaySeconds, never at one look; a photo that came back starts again. (Every save looks over the folder.)
TEST_F(MissingWritersRecord, AnAwayClaimIsForgottenOnlyWhenAwayOftenAndLong) {
    Folder folder(path("Shared"));
    fs::create_directories(folder.receiving());
    Fd receiving(::open(folder.receiving().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::int64_t now = 1700000000;
    WritersRecord::setNowForTests([&now] { return now; });
    WritersRecord::setLookAlwaysForTests(true);
    struct Restore {
        ~Restore() {
            WritersRecord::setNowForTests(nullptr);
            WritersRecord::setLookAlwaysForTests(false);
        }
    } restore;
    const std::string hash(64, 'a');
    bool bBack = false;
    const auto standing = [&bBack](const std::string &path) -> std::optional<WritersRecord::Standing> {
        if (path == "Shoot/b.jpg" && bBack)
            return WritersRecord::Standing{10, 0, 0};
        return std::nullopt;
    };
    const auto save = [&](bool first) {
        WritersRecord record;
        ASSERT_TRUE(record.load(receiving.get()));
        if (first) {
            record.note("Shoot/a.jpg", "A", hash, 10);
            record.note("Shoot/b.jpg", "A", hash, 10);
        }
        // The same line each time: it takes the place of its earlier one, so the part stays as large.
        record.note("Shoot/filler.jpg", "A", hash, 10);
        ASSERT_EQ(record.save(receiving.get(), 0600, standing), 0);
    };
    const auto writerOf = [&](const std::string &path) {
        WritersRecord record;
        EXPECT_TRUE(record.load(receiving.get()));
        return record.writerOf(path, hash);
    };
    save(true);
    for (std::uint32_t compaction = 1; compaction <= WritersRecord::kAwayCompactions + 2; ++compaction) {
        bBack = compaction == WritersRecord::kAwayCompactions + 1;
        save(false);
        EXPECT_EQ(writerOf("Shoot/a.jpg"), "A") << "forgotten at compaction " << compaction;
        EXPECT_EQ(writerOf("Shoot/b.jpg"), "A") << compaction;
        now += 3600;
    }
    // Long enough since: a.jpg, away at every look, goes; b.jpg was back since, and is claimed on.
    now += WritersRecord::kAwaySeconds;
    save(false);
    EXPECT_EQ(writerOf("Shoot/a.jpg"), "");
    EXPECT_EQ(writerOf("Shoot/b.jpg"), "A");
}

// A record of the second form (parts by a hash of the whole path) is carried over, its files kept aside:
// A's own next version takes its name, and B's photo goes beside A's.
TEST_F(MissingWritersRecord, AWritersRecordOfTheSecondFormIsCarriedOver) {
    Folder folder(path("Shared"));
    writeFile(folder.at("a.jpg"), "A's a");
    writeFile(folder.at("Sub/b.jpg"), "A's b");
    std::map<std::size_t, std::string> parts;
    for (const std::string &path : {std::string("a.jpg"), std::string("Sub/b.jpg")}) {
        std::string &part = parts[WritersRecordOldForms::partOfWholePath(path)];
        if (part.empty())
            part = "kestrune writers part 2\n";
        part += std::to_string(path.size()) + " 1 5 " + sha256Hex(readFile(folder.at(path))) + "\n" + path +
                "A\n";
    }
    const std::string partFolder = folder.receiving() + "/" + WritersRecordOldForms::kPartFolderName;
    fs::create_directories(partFolder);
    std::string index = "kestrune writers record 2\n";
    std::vector<std::string> earlier;
    for (const auto &[number, text] : parts) {
        char name[16];
        std::snprintf(name, sizeof name, "%02zx", number);
        writeFile(partFolder + "/" + name + ".1", text);
        earlier.push_back(partFolder + "/" + name + ".1");
        index += std::string("part ") + name + " 1 " + std::to_string(text.size()) + " " +
                 std::to_string(text.size()) + " " + sha256Hex(text) + "\n";
    }
    index += "end " + std::to_string(parts.size()) + " " + sha256Hex(index) + "\n";
    writeFile(folder.receiving() + "/" + WritersRecordOldForms::kIndexName, index);

    const Placed fromA = folder.send("A", {{"Sub/b.jpg", "A's b, version 2"}});
    EXPECT_EQ(readFile(folder.at("Sub/b.jpg")), "A's b, version 2") << fromA.told;
    EXPECT_NE(fromA.told.find("kestrune receive: kept aside Sub/b.jpg\n"), std::string::npos) << fromA.told;
    expectCarriedAside(folder, {{"writers", index}});
    for (const std::string &file : earlier)
        EXPECT_FALSE(fs::exists(file)) << file;
    const Placed fromB = folder.send("B", {{"a.jpg", "B's a"}});
    EXPECT_EQ(readFile(folder.at("a.jpg")), "A's a") << fromB.told;
    EXPECT_EQ(readFile(folder.at("B/a.jpg")), "B's a") << fromB.told;
}

// A record of a later form than this program reads may be right: it is said, kept as it is (never moved
// aside for a new one), and nothing is replaced: A's own next version goes beside its photo. Either form:
// the files of an earlier version's numbering, or a database of a later one.
TEST_F(MissingWritersRecord, ARecordOfALaterFormIsKeptAndReplacesNothing) {
    for (const bool database : {false, true}) {
        SCOPED_TRACE(database ? "a database of a later form" : "files of a later form");
        Folder folder(path(database ? "Database" : "Files"));
        ASSERT_EQ(folder.send("A", {{"a.jpg", "A's a"}}).outcome.placed, 1u);
        const std::string record = folder.receiving() + "/" +
                                   (database ? WritersRecord::fileName : WritersRecordOldForms::kIndexName);
        if (database) {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(record.c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version = 2", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        } else {
            fs::remove(folder.receiving() + "/" + WritersRecord::fileName);
            writeFile(record, "kestrune writers record 4\nwhat a later version writes\n");
        }
        const std::string later = readFile(record);
        const Placed own = folder.send("A", {{"a.jpg", "A's a, version 2"}});
        EXPECT_NE(own.told.find("was written by a later version of Kestrune"), std::string::npos) << own.told;
        EXPECT_EQ(own.told.find("kept aside"), std::string::npos) << own.told;
        EXPECT_EQ(readFile(folder.at("a.jpg")), "A's a");
        EXPECT_EQ(readFile(record), later);
        for (const auto &entry : fs::directory_iterator(folder.receiving()))
            EXPECT_NE(entry.path().filename().string().rfind(ArchiveBookkeeping::brokenRecordPrefix, 0), 0u)
                << entry.path();
    }
}

} // namespace
