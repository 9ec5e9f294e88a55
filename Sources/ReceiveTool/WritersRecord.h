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
// A receive touches a handful of paths of a record that may hold every photo of the archive, so the
// record is kept in 256 parts by a hash of a path (FNV-1a folded to a byte), and a receive reads and writes
// only the parts of the paths it places: its time and memory do not grow with the archive. A part only
// grows by lines added at its end; once it holds twice what it held after its last compaction, it is
// written anew with the lines of files still standing where they were claimed, and always with every
// line added since the record was read. The index ("writers") names each part's file, length and
// SHA-256 (a part missing or shorter than that makes the whole record untrusted; what a part says is
// checked when a receive reads it), and is replaced in one rename: that rename is the moment a receive's
// claims count. Bytes past a part's length in the index are a receive's that was stopped before that moment,
// and are cut.
//
// Index: "kestrune writers record 2\n", optionally "past unknown\n", then per part
// "part <xx> <generation> <length> <length after compaction> <sha256>\n", then
// "end <lines> <sha256 of all before>\n". Part "<xx>.<generation>" in "writers.d":
// "kestrune writers part 2\n", then per claim "<path bytes> <station bytes> <size|-> <claim>\n", the path,
// the station and a newline; a claim is the SHA-256 of the bytes, or "t<seconds>.<nanoseconds>" for a
// file the older helper placed, known by its size and modification time. The first form of the record
// ("kestrune writers record 1", all claims in "writers" with a trailer) is still read, and written anew
// in parts. A record cut short or changed is seen as broken, never read as a shorter truth.
//
// "past unknown": the record began over a folder that already held photos (the record was lost, the
// archive copied without its hidden folders): a file no line claims may be any station's photo.
class WritersRecord {
public:
    static constexpr const char *fileName = "writers";
    static constexpr const char *partFolderName = "writers.d";
    static constexpr std::size_t kParts = 256;
    // A record larger than this was not written by a receive (a part or the first form).
    static constexpr std::size_t kLargest = 256u << 20;
    // A part smaller than this is never compacted.
    static constexpr std::size_t kCompactFrom = 64u << 10;

    // What stands at a path of the station folder now, where a regular file does.
    struct Standing {
        std::uint64_t size = 0;
        std::int64_t mtimeSeconds = 0;
        long mtimeNanoseconds = 0;
    };
    using StandingAt = std::function<std::optional<Standing>(const std::string &path)>;

    // Reads the index from the receiving folder held open (the parts as the paths need them). A record
    // that is not there is empty and `missing`; one that can't be read, is no regular file, is empty, cut
    // short or garbled is broken: false.
    bool load(int receivingFd);
    bool broken() const { return broken_; }
    bool missing() const { return missing_; }
    bool pastUnknown() const { return pastUnknown_; }
    // A record begins where none was; `pastUnknown` where the folder held photos already.
    void begin(bool pastUnknown);

    // The station that placed the bytes of `hash` at `path`; empty when none did. With what stands there,
    // a claim the older helper left counts too.
    std::string writerOf(const std::string &path, const std::string &hash) const;
    std::string writerOf(const std::string &path, const std::string &hash, const Standing &standing) const;
    // Whether any line names `path`.
    bool mentions(const std::string &path) const;
    void note(const std::string &path, const std::string &station, const std::string &hash,
              std::optional<std::uint64_t> size = std::nullopt);
    // A file the older helper placed at `path`, as it stands now.
    void noteCarried(const std::string &path, const std::string &station, const Standing &standing);

    // Adds what was noted since the record was read to its parts, compacting those that grew past twice
    // their size (lines of files no longer standing as claimed go; lines noted since the record was read
    // stay), then writes the index by a temporary file, synced, renamed over the old one. `mode` gives new
    // files their bits, whatever the umask. 0, or the errno of the step that failed (the claims made
    // before still count as they did).
    int save(int receivingFd, mode_t mode, const StandingAt &standingAt);

    // The part that holds the lines of `path`.
    static std::size_t partOf(const std::string &path);

    // Removes what writing the record left behind when a receive was stopped: index temporaries of a
    // process that is gone, and parts that the index does not name. Each is ours by its place, its name
    // and its first line. Called holding the station folder's lock, with the record read whole.
    void sweepLeftovers(int receivingFd) const;

private:
    struct Line {
        std::uint64_t order = 0;
        std::string station;
        std::optional<std::uint64_t> size;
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
    bool parseIndex(const std::string &text);
    bool parseFirstForm(const std::string &text);
    // `part`: the part whose lines these are (each with its size), or kParts for the first form.
    bool parseClaims(const std::string &text, std::size_t at, std::size_t part, std::size_t *count) const;
    bool loadPart(std::size_t part) const;
    bool partsStand() const;
    void add(const std::string &path, const std::string &claim, const std::string &station,
             std::optional<std::uint64_t> size, bool added) const;
    static std::string claimLine(std::string_view path, std::string_view station,
                                 std::optional<std::uint64_t> size, std::string_view claim);
    using PartLine = std::pair<const std::string *, const Line *>;
    int writePart(int partsFd, std::size_t part, std::vector<PartLine> &lines, mode_t mode,
                  const StandingAt &standingAt);
    int writeIndex(int receivingFd, mode_t mode);

    Fd receiving_;
    mutable std::array<Part, kParts> parts_{};
    // Lines noted since the record was read (and all of a record read in the first form).
    mutable std::unordered_map<std::string, Line> lines_;
    mutable std::unordered_map<std::string, std::size_t> paths_;
    mutable std::uint64_t next_ = 0;
    mutable bool broken_ = false;
    bool missing_ = false;
    bool pastUnknown_ = false;
    // Read in the first form: every part is written anew at the next save.
    bool firstForm_ = false;
};
