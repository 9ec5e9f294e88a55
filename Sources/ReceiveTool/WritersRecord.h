#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

// Which station's transfer placed which bytes where in a station folder. It lives in the station
// folder's receiving folder, out of every station's reach, so every account that receives into the
// folder shares it and it moves with the archive. A file counts by what any disk keeps of it: its path
// as the folder lists it, byte for byte, and the SHA-256 of its bytes (FUSE disks number files anew on
// every mount). For each path and content the latest station to claim it counts.
//
// On disk: a header line, then per line "<path bytes> <station bytes> <sha256>\n" followed by the path,
// the station and a newline, then "end <lines> <sha256 of all before>\n". Any bytes in a path survive,
// and a record cut short or changed is seen as broken, never read as a shorter truth.
class WritersRecord {
public:
    static constexpr const char *fileName = "writers";
    // Past this size, lines of paths that hold no file any more are left out when it is written.
    static constexpr std::size_t kTrimAbove = 8u << 20;
    // A record larger than this was not written by a receive.
    static constexpr std::size_t kLargest = 256u << 20;

    // Reads the record from the receiving folder held open. A record that is not there is empty; one that
    // can't be read, is no regular file, is empty, cut short or garbled is broken: false.
    bool load(int receivingFd);
    bool broken() const { return broken_; }

    // The station that placed the bytes of `hash` at `path`; empty when none did.
    std::string writerOf(const std::string &path, const std::string &hash) const;
    // Whether any line names `path`.
    bool mentions(const std::string &path) const { return paths_.count(path) != 0; }
    void note(const std::string &path, const std::string &station, const std::string &hash);

    // Writes the record by a temporary file, synced, renamed over the old one; `mode` for a new file.
    // Once the record is large, only lines whose path `stillThere` are kept. 0, or the errno of the step
    // that failed (the old record is then as it was).
    int save(int receivingFd, mode_t mode, const std::function<bool(const std::string &)> &stillThere);

private:
    struct Line {
        std::uint64_t order = 0;
        std::string station;
    };
    static std::string key(const std::string &path, const std::string &hash);
    bool parse(const std::string &text);

    std::unordered_map<std::string, Line> lines_;
    std::unordered_map<std::string, std::size_t> paths_;
    std::uint64_t next_ = 0;
    std::size_t bytes_ = 0;
    bool broken_ = false;
};
