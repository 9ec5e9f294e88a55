#pragma once

#include "Copy/Fd.h"
#include "Copy/LetterCase.h"
#include "Copy/StationFolderLock.h"
#include "ReceiveTool/WritersRecord.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Puts what a transfer received where it belongs in the station folder: a free name takes the file in
// one move that never replaces; the same bytes there already are "already held"; another station's
// photo under the name keeps it, and this one goes beside it, in <station>/<path>; any other file there
// is kept aside in this receive's kept folder, so its bytes always have a name, but for a file that no
// line claims in a record begun over photos it knew nothing of: that one keeps its name as well. An
// arrival whose claim can't be written into the record (the disk is full) is not
// placed. A record found damaged is moved aside and begun anew (WritersRecordMend) before anything is
// noted; one that can't be read at all replaces nothing. Every step goes through folders
// held open, never through a link, and never waits on a pipe or a device. Where the disk takes
// names that differ in letter case for one, every name on the way is held to its folder's own listing,
// and a name the disk lists under another spelling is a clash: told, not placed, never replaced.
//
// What it does is told on `tell`, one line each, as the station reads them:
//   kestrune receive: archived beside <path>
//   kestrune receive: already held <path>
//   kestrune receive: kept aside <path>
//   kestrune receive: "<path>" not placed: <why>
class ArrivalPlacer {
public:
    struct Outcome {
        std::size_t placed = 0;    // files placed (visible or beside) or found already held
        std::size_t notPlaced = 0; // arrivals left unplaced (each told on `tell`)
        std::string keptRun;       // path below the station folder of this receive's kept folder, if made
        bool lockTimedOut = false; // the station folder's lock was not had within the limit
        std::string lockHolder;    // then: what held it, in StationFolderLockHolder's words
    };

    // How long one receive places before it lets another receive into the station folder take the lock,
    // and how long it leaves the lock free then (longer than a waiter's longest pause between tries).
    static constexpr std::chrono::milliseconds kPlacingTurn{1000};
    static constexpr std::chrono::milliseconds kTurnGivenFor{80};

    // stationFd: the station folder held open; destRel: the folder the transfer named, below the station
    // folder ("" for the station folder itself); tell: the stream the station reads (stderr).
    ArrivalPlacer(int stationFd, std::string station, std::string destRel, std::FILE *tell);

    // Places every whole file below the arrivals folder held open as arrivedFd, holding the station
    // folder's lock (Copy/StationFolderLock, waited for at most lockLimit) while it does.
    Outcome place(int arrivedFd, std::string keptRunName, std::chrono::milliseconds lockLimit);

    // The path below the transfer's folder of every file that arrived, placed or not.
    std::vector<std::string> arrivedNames() const {
        std::vector<std::string> names;
        names.reserve(arrivals_.size());
        const std::size_t below = destRel_.empty() ? 0 : destRel_.size() + 1;
        for (const Arrival &arrival : arrivals_)
            names.push_back(arrival.path.substr(below));
        return names;
    }

    // For tests: runs before each of the two moves of a disk that can't swap two names, with the folder
    // and the name the move goes to.
    void setBeforeTwoMoves(std::function<void(int dirFd, const std::string &name)> hook) {
        beforeTwoMoves_ = std::move(hook);
    }
    // For tests: runs before each arrival is placed, with how many went before it, once the record holds
    // every arrival's claim.
    void setBeforeEach(std::function<void(std::size_t index)> hook) { beforeEach_ = std::move(hook); }

private:
    struct Arrival {
        std::shared_ptr<Fd> folder; // the arrivals folder that holds it
        std::string name;           // its name there
        std::string path;           // its path below the station folder
        off_t size = 0;
        std::optional<std::string> hash;
    };
    // A folder below the station folder, held open; on a disk that folds letter case, with its listing.
    struct Folder {
        Fd fd;
        bool listed = false;
        std::vector<std::string> names;
    };
    enum class Entry { absent, here, refused };

    void gather(int dirFd, const std::string &below, int depth);
    void hashArrivals();
    bool keepTurn(StationFolderLock &lock, std::chrono::milliseconds lockLimit,
                  std::chrono::steady_clock::time_point &turn, std::size_t next,
                  const std::vector<std::size_t> &beside);
    void lockRefused(StationFolderLock &lock, int error, std::size_t from,
                     const std::vector<std::size_t> &beside);
    void noteClaims();
    void saveClaims(int receivingFd, const std::vector<std::string> &claimed);
    void noteBesideClaims();
    bool recorded(const std::string &path, std::string &why) const;
    struct SpotWords;
    // What becomes of another file that stands where an arrival goes.
    enum class Standing { keptAside, goesBeside, stays };
    void placeOne(Arrival &arrival);
    // `beside`: at <station>/<path>, beside another station's photo of its name.
    void placeAt(Arrival &arrival, bool beside);
    static SpotWords wordsFor(bool beside, const std::string &at);
    Standing whoseStands(const Arrival &arrival, bool beside, const std::string &at, const struct stat &st,
                         const std::optional<std::string> &oldHash, bool mentioned, std::string &why);
    // Makes room at `leaf` of `folder` (the file whose path below the station folder is `path`) by keeping
    // what stands there in the kept folder, and moves the arrival in. Tells and counts.
    bool keepAsideAndMove(Arrival &arrival, Folder &folder, const std::string &leaf, const std::string &path,
                          std::string &why);
    // The folder `rel` below the station folder on the way to `forPath`, opened one name at a time and made
    // where missing; nothing, with why, where a link, a file or another spelling stands on the way.
    Folder *folderAt(const std::string &rel, bool bookkeeping, const std::string &forPath, std::string &why);
    // What stands under `name` in the folder, as the disk lists it.
    Entry entryIn(Folder &folder, const std::string &folderRel, const std::string &name,
                  const std::string &forPath, std::string &why);
    bool listed(Folder &folder);
    void nowListed(Folder &folder, const std::string &name);
    void notPlaced(const std::string &path, const std::string &why);
    void told(const char *what, const std::string &path);

    int stationFd_;
    std::string station_;
    std::string destRel_;
    std::FILE *tell_;
    mode_t stationMode_ = 0700;
    LetterCase::Disk disk_;
    std::string keptRunName_;
    // Cleared once the disk turns out unable to swap two names (FUSE), so the swap is tried only once.
    bool canExchange_ = true;
    std::function<void(int, const std::string &)> beforeTwoMoves_;
    std::function<void(std::size_t)> beforeEach_;
    std::vector<Arrival> arrivals_;
    std::map<std::string, std::unique_ptr<Folder>> folders_;
    WritersRecord record_;
    // The record of who placed what can't be trusted or kept up: nothing is replaced.
    bool failClosed_ = false;
    // Paths whose claims could not be written, and the errno of why: no arrival takes them.
    std::map<std::string, int> unrecorded_;
    // Arrivals that go beside another station's photo, by their index, placed there once all else is.
    std::vector<std::size_t> besideLater_;
    Outcome outcome_;
};
