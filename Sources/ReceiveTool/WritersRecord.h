#pragma once

#include "Copy/Fd.h"
#include "ReceiveTool/SqliteStatement.h"
#include "ReceiveTool/WritersDatabase.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

// Which station's transfer placed which bytes where in a station folder. It lives in the station folder's
// receiving folder, out of every station's reach, so every account that receives into the folder shares
// it and it moves with the archive. A file counts by what any disk keeps of it: its path as the folder
// lists it, byte for byte, and the SHA-256 of its bytes (FUSE disks number files anew on every mount). For
// each path and content the latest station to claim it counts.
//
// It is an SQLite database (WritersDatabase): one table of claims keyed by the path (its folder and name)
// and the claim, with a second key for the spelling a disk that folds letter case takes the path for, so
// a receive looks up only what it sends and its cost never grows with the archive. What a receive claims
// is written in one transaction, which is the moment its claims count; a receive killed at any moment
// leaves the record as it was before or after it. A claim is forgotten only when its photo is known gone:
// each time a folder's claims have doubled since it was last looked over, they are looked over, and a
// claim whose file does not stand where it was claimed is kept with how many looks found it away and
// since when; it goes only once it was away at kAwayCompactions looks and for kAwaySeconds, so a photo
// away and back keeps its claim.
//
// The files earlier versions kept (WritersRecordOldForms) are carried into the database once, as a
// stream, and kept aside in the receiving folder, never removed.
//
// "past unknown": the record began over a folder that already held photos (the record was lost or
// damaged, the archive copied without its hidden folders): a file no claim names may be any station's.
class WritersRecord {
public:
    static constexpr const char *fileName = WritersDatabase::fileName;
    // Where the files of an earlier form go once carried over: "writers.carried-<time>-<process>".
    static constexpr const char *carriedPrefix = "writers.carried-";
    // A claim whose photo is away goes once it was away at this many looks over its folder, and for this
    // long.
    static constexpr std::uint32_t kAwayCompactions = 4;
    static constexpr std::int64_t kAwaySeconds = 90 * 24 * 3600;
    // A folder is looked over once it gained as many claims as it held at the last look, and this many.
    static constexpr std::uint64_t kLookFrom = 512;
    // What the database says of itself: ours ("KWRS"), and its form.
    static constexpr std::int32_t kApplicationId = 0x4b575253;
    static constexpr std::int32_t kVersion = 1;

    // What stands at a path of the station folder now, where a regular file does.
    struct Standing {
        std::uint64_t size = 0;
        std::int64_t mtimeSeconds = 0;
        long mtimeNanoseconds = 0;
    };
    using StandingAt = std::function<std::optional<Standing>(const std::string &path)>;

    // Why a record is not trusted: its bytes are wrong (damaged, no regular file, not ours), they can't be
    // read at all (the errno of that), or they are of a later form than this program reads.
    enum class Fault { none, bytes, unreadable, later };

    WritersRecord();
    ~WritersRecord();
    WritersRecord(const WritersRecord &) = delete;
    WritersRecord &operator=(const WritersRecord &) = delete;

    // Opens the record in the receiving folder held open, carrying an earlier form over first (made with
    // the bits of `mode`). A record that is not there is empty and `missing`; one that can't be read or
    // is damaged is broken: false.
    bool load(int receivingFd, mode_t mode = 0600);
    bool broken() const { return broken_; }
    Fault fault() const { return fault_; }
    int faultError() const { return faultError_; }
    bool missing() const { return missing_; }
    bool pastUnknown() const { return pastUnknown_; }
    // A record begins where none was; `pastUnknown` where the folder held photos already.
    void begin(bool pastUnknown);
    // What `load` did with a record of an earlier form: the folder of the receiving folder its files were
    // kept in (empty when there was none), and whether they were damaged (then what could be read was
    // carried over, and the record is "past unknown").
    const std::string &carriedInto() const { return carriedInto_; }
    bool carriedDamaged() const { return carriedDamaged_; }
    // A name beside the database that held something SQLite does not write there (a link, a pipe, a file
    // this account can't write): it was kept in this folder of the receiving folder.
    const std::string &strayKeptIn() const { return strayKeptIn_; }

    // The station that placed the bytes of `hash` at `path`; empty when none did. With what stands there,
    // a claim the older helper left counts too.
    std::string writerOf(const std::string &path, const std::string &hash) const;
    std::string writerOf(const std::string &path, const std::string &hash, const Standing &standing) const;
    // Looks `path` up once, so a damaged record is found before anything is noted; false when broken.
    bool readFor(const std::string &path) const;
    // Whether any claim names `path`.
    bool mentions(const std::string &path) const;
    void note(const std::string &path, const std::string &station, const std::string &hash,
              std::optional<std::uint64_t> size = std::nullopt);
    // A file the older helper placed at `path`, as it stands now.
    void noteCarried(const std::string &path, const std::string &station, const Standing &standing);

    // Writes what was noted since the record was read in one transaction, and looks over the folders
    // that gained as many claims as they held. `mode` gives a new database its bits, whatever the umask.
    // 0, or the errno of why it failed (nothing of it counts then).
    int save(int receivingFd, mode_t mode, const StandingAt &standingAt);

    // A new record in place of a damaged one kept in the folder `keptFd`: "past unknown", with every claim
    // that can still be read from the kept one. 0 or the errno.
    int beginFromDamaged(int receivingFd, int keptFd, mode_t mode, std::uint64_t &carried);
    // Gives the database file up (before it is moved).
    void close();
    // Holds one reading of the database over the look-ups that follow, up to the next save (which then
    // writes in the same transaction) or `endReads`: a receive's look-ups take no lock of their own each.
    // Held only under the station folder's lock, and ended before it is given up.
    void beginReads();
    void endReads();

    // For tests: the clock of away claims; a look over every folder a save touches.
    static void setNowForTests(std::function<std::int64_t()> now);
    static void setLookAlwaysForTests(bool always);
    // For tests and benches: how many steps the record's statements took since `load`, and of those, how
    // many stepped through a whole table.
    std::uint64_t stepsTaken() const;
    std::uint64_t fullScanSteps() const;

    // The claim as the database keeps it: a hash as its 32 bytes, a stamp as its text.
    static std::string claimKey(const std::string &claim);

private:
    struct Note {
        std::string station;
        std::optional<std::uint64_t> size;
    };
    struct Statements;

    void reset();
    void markBroken(Fault fault, int error) const;
    // After a statement failed with `code`: broken, as damaged or as unreadable.
    void failed(int code) const;
    static Fault faultOf(int error);
    bool checkOpened();
    int ensureOpen(int receivingFd, mode_t mode, bool &made);
    int createSchema();
    int beginCarrying(int receivingFd, mode_t mode);
    bool carryOver(int receivingFd, mode_t mode);
    int keepAsideEarlier(int receivingFd, mode_t mode, bool damaged);
    void keepStrays(int receivingFd, mode_t mode);
    int salvage(int keptFd, std::uint64_t &carried);
    std::string latest(const std::string &path, const std::string &claim,
                       std::optional<std::uint64_t> size = std::nullopt) const;
    int writeNotes(const StandingAt &standingAt);
    int lookOver(const std::string &folder, const StandingAt &standingAt, std::uint64_t &kept);
    static int errorOf(int code, int systemError);

    Fd receiving_;
    mode_t mode_ = 0600;
    mutable WritersDatabase db_;
    mutable std::unique_ptr<Statements> statements_;
    // (path, claim key) → what was noted since the record was read.
    std::map<std::pair<std::string, std::string>, Note> notes_;
    std::set<std::string> notedPaths_;
    mutable bool broken_ = false;
    mutable Fault fault_ = Fault::none;
    mutable int faultError_ = 0;
    bool missing_ = false;
    bool pastUnknown_ = false;
    std::string carriedInto_;
    bool carriedDamaged_ = false;
    std::string strayKeptIn_;
};
