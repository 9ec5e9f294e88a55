#pragma once

#include "Copy/Fd.h"

#include <openssl/evp.h>

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Which station's transfer placed which bytes where in a station folder. It lives in the station
// folder's receiving folder, out of every station's reach, so every account that receives into the
// folder shares it and it moves with the archive. A file counts by what any disk keeps of it: its path
// as the folder lists it, byte for byte, and the SHA-256 of its bytes (FUSE disks number files anew on
// every mount). For each path and content the latest station to claim it counts.
//
// A receive touches a handful of folders of a record that may hold every photo of the archive, so the
// record is kept in 256 parts by a hash of a path's folder (FNV-1a folded to a byte): a send into one
// folder reads and writes the part of that folder and the part of the same folder beside, and its time,
// memory and durable writes do not grow with the archive. A part only grows by lines added at its end;
// once it holds twice what it held after its last compaction, it is written anew. A claim is forgotten
// only when its photo is known gone: a line whose file does not stand where it was claimed is carried on
// with how many compactions found it away and since when, and goes only once it was away at
// kAwayCompactions compactions and for kAwaySeconds; a photo away and back keeps its claim. A part is
// never written larger than its reader reads: lines that would make it so are not written, and their
// arrivals are not placed. The index ("writers") names each part's file, length and SHA-256 (a part
// missing or shorter than that makes the whole record untrusted; what a part says is checked when a
// receive reads it), and is replaced in one rename: that rename is the moment a receive's claims count.
// Bytes past a part's length in the index are a receive's that was stopped before that moment, and are cut.
//
// Index: "kestrune writers record 3\n", optionally "past unknown\n", then per part
// "part <xx> <generation> <length> <length after compaction> <sha256>\n", then
// "end <lines> <sha256 of all before>\n". Part "<xx>.<generation>" in "writers.d":
// "kestrune writers part 3\n", then per claim "<path bytes> <station bytes> <size|-> <away|-> <claim>\n",
// the path, the station and a newline; away is "<compactions>.<since, seconds of the epoch>"; a claim is
// the SHA-256 of the bytes, or "t<seconds>.<nanoseconds>" for a file the older helper placed, known by its
// size and modification time. The earlier forms are still read and written anew in this one: "kestrune
// writers record 2" (parts by a hash of the whole path, lines without away) and "kestrune writers record 1"
// (all claims in "writers" with a trailer). A record cut short or changed is seen as broken, never read as
// a shorter truth.
//
// "past unknown": the record began over a folder that already held photos (the record was lost or broken,
// the archive copied without its hidden folders): a file no line claims may be any station's photo.
class WritersRecord {
public:
    static constexpr const char *fileName = "writers";
    static constexpr const char *partFolderName = "writers.d";
    static constexpr std::size_t kParts = 256;
    // A record larger than this was not written by a receive (a part or the first form); no part is
    // written larger.
    static constexpr std::size_t kLargest = 256u << 20;
    // A part smaller than this is never compacted.
    static constexpr std::size_t kCompactFrom = 64u << 10;
    // A claim whose photo is away goes once it was away at this many compactions of its part, and for
    // this long.
    static constexpr std::uint32_t kAwayCompactions = 4;
    static constexpr std::int64_t kAwaySeconds = 90 * 24 * 3600;

    // What stands at a path of the station folder now, where a regular file does.
    struct Standing {
        std::uint64_t size = 0;
        std::int64_t mtimeSeconds = 0;
        long mtimeNanoseconds = 0;
    };
    using StandingAt = std::function<std::optional<Standing>(const std::string &path)>;

    // Why a record is not trusted: its bytes are wrong (cut short, garbled, too large, no regular file),
    // they can't be read at all (the errno of that), or they are of a later form than this program reads.
    enum class Fault { none, bytes, unreadable, later };

    // Reads the index from the receiving folder held open (the parts as the paths need them). A record
    // that is not there is empty and `missing`; one that can't be read, is no regular file, is empty, cut
    // short or garbled is broken: false.
    bool load(int receivingFd);
    bool broken() const { return broken_; }
    Fault fault() const { return fault_; }
    int faultError() const { return faultError_; }
    bool missing() const { return missing_; }
    bool pastUnknown() const { return pastUnknown_; }
    // A record begins where none was; `pastUnknown` where the folder held photos already.
    void begin(bool pastUnknown);

    // The station that placed the bytes of `hash` at `path`; empty when none did. With what stands there,
    // a claim the older helper left counts too.
    std::string writerOf(const std::string &path, const std::string &hash) const;
    std::string writerOf(const std::string &path, const std::string &hash, const Standing &standing) const;
    // Reads the part of `path` when it was not read yet; false when the record is broken.
    bool readFor(const std::string &path) const { return loadPart(partOf(path)); }
    // Whether any line names `path`.
    bool mentions(const std::string &path) const;
    void note(const std::string &path, const std::string &station, const std::string &hash,
              std::optional<std::uint64_t> size = std::nullopt);
    // A file the older helper placed at `path`, as it stands now.
    void noteCarried(const std::string &path, const std::string &station, const Standing &standing);

    // Adds what was noted since the record was read to its parts, compacting those that grew past twice
    // their size, then writes the index by a temporary file, synced, renamed over the old one. `mode` gives
    // new files their bits, whatever the umask. Lines that would make a part larger than it may be are
    // not written (`refused` names their paths) while the others are. 0, or the errno of the step that
    // failed (the claims made before still count as they did).
    int save(int receivingFd, mode_t mode, const StandingAt &standingAt);
    // Paths whose lines the last save could not write because their part is full.
    const std::vector<std::string> &refused() const { return refused_; }

    // The part that holds the lines of `path`: by its folder.
    static std::size_t partOf(const std::string &path);
    // The part of the second form: by the whole path.
    static std::size_t partOfWholePath(const std::string &path);
    // For tests: the largest part a receive writes (never above kLargest), and the clock of away lines.
    static void setPartLargestForTests(std::size_t largest);
    static void setNowForTests(std::function<std::int64_t()> now);

    // Removes what writing the record left behind when a receive was stopped: index temporaries of a
    // process that is gone, and parts that the index does not name. Each is ours by its place, its name
    // and its first line (or by being empty, as a file made and never written is). Called holding the
    // station folder's lock, with the record read whole.
    void sweepLeftovers(int receivingFd) const;

private:
    // How the lines of a text are read: the first form's (no size), a part of the second form, or of
    // this one.
    enum class Form { first, second, third };
    // How many compactions found a claim's photo away, and since when; zero: it stands.
    struct Away {
        std::uint32_t count;
        std::int64_t since;
    };
    struct Line {
        std::uint64_t order = 0;
        std::string station;
        std::optional<std::uint64_t> size;
        Away away{};
        bool added = false; // noted since the record was read
        std::size_t part = 0;
    };
    struct Part {
        bool listed = false; // named in the index
        std::uint64_t generation = 0;
        std::size_t length = 0;
        std::size_t compacted = 0;
        std::string sha;
        bool loaded = false;
        bool touched = false; // holds lines noted since the record was read
        std::string text;     // its bytes, once loaded
        // Its lines as read, by where their fields stand in `text`: a receive looks up a few paths in a
        // part of many lines, so they are not copied out.
        struct Entry {
            std::uint32_t path = 0, pathLength = 0, station = 0, stationLength = 0, claim = 0,
                          claimLength = 0;
            std::optional<std::uint64_t> size;
            Away away{};
        };
        std::vector<Entry> entries;
        // The SHA-256 of `text` so far, so a line added is hashed alone.
        std::shared_ptr<EVP_MD_CTX> hashing;
    };
    // The station of the latest line for `path` and `claim`, among those added and those read; with
    // `size`, only a line of that size counts.
    std::string latest(const std::string &path, const std::string &claim,
                       std::optional<std::uint64_t> size = std::nullopt) const;
    static std::string key(const std::string &path, const std::string &claim);
    bool parseIndex(const std::string &text, bool &second);
    bool parseFirstForm(const std::string &text);
    bool loadSecondForm();
    void markBroken(Fault fault, int error) const;
    static Fault faultOf(int error);
    static bool laterForm(const std::string &text);
    // `part`: the part whose lines these are; the first and second forms' go into the lines.
    bool parseClaims(const std::string &text, std::size_t at, std::size_t part, Form form,
                     std::size_t *count) const;
    bool loadPart(std::size_t part) const;
    bool partsStand() const;
    void add(const std::string &path, const std::string &claim, const std::string &station,
             std::optional<std::uint64_t> size, bool added, Away away = Away{0, 0}) const;
    static std::string claimLine(std::string_view path, std::string_view station,
                                 std::optional<std::uint64_t> size, Away away, std::string_view claim);
    using PartLine = std::pair<const std::string *, const Line *>;
    int writePart(int partsFd, std::size_t part, std::vector<PartLine> &lines, mode_t mode,
                  const StandingAt &standingAt, bool &made);
    // The part written anew: what of it stays (away lines carried on or forgotten), or nothing when it
    // would outgrow its reader.
    std::optional<std::string> compacted(std::size_t part, const std::vector<PartLine> &lines,
                                         const StandingAt &standingAt,
                                         std::vector<std::string> &refused) const;
    int appendTo(int partsFd, std::size_t part, const std::string &added);
    int writeIndex(int receivingFd, mode_t mode);

    Fd receiving_;
    mutable std::array<Part, kParts> parts_{};
    // Lines noted since the record was read (and all of a record read in an earlier form).
    mutable std::unordered_map<std::string, Line> lines_;
    mutable std::unordered_map<std::string, std::size_t> paths_;
    mutable std::uint64_t next_ = 0;
    mutable bool broken_ = false;
    mutable Fault fault_ = Fault::none;
    mutable int faultError_ = 0;
    bool missing_ = false;
    bool pastUnknown_ = false;
    // Read in an earlier form: every part is written anew at the next save, and the earlier parts go.
    bool carried_ = false;
    std::vector<std::string> earlierParts_;
    std::vector<std::string> refused_;
};
