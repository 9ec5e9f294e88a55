// The claims of what a receive places, in the record of who placed what, before anything moves.
#include "ReceiveTool/ArrivalPlacer.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/BeneathRoot.h"
#include "ReceiveTool/WritersRecordMend.h"
#include "ReceiveTool/WritersRecordStart.h"

#include <fcntl.h>

namespace {

std::string joined(const std::string &folder, const std::string &name) {
    if (name.empty())
        return folder;
    return folder.empty() ? name : folder + '/' + name;
}

} // namespace

// The record learns what this receive places before anything moves: a line names a station's bytes at
// a path, so a line for bytes that did not arrive there claims nothing. When the record can't be read,
// nothing is replaced; an arrival whose line can't be written is not placed at all, since a photo left
// unclaimed is one any station could take the name of.
void ArrivalPlacer::noteClaims() {
    Fd receiving(
        BeneathRoot::open(stationFd_, ArchiveBookkeeping::receivingFolderName, O_RDONLY | O_DIRECTORY));
    if (!receiving.valid()) {
        failClosed_ = true;
        return;
    }
    // Every path this receive looks at is looked up first: a record found damaged is mended before
    // anything is noted.
    // One reading for all the look-ups, given up before the placing.
    struct EndReads {
        WritersRecord &record;
        ~EndReads() { record.endReads(); }
    } endReads{record_};
    if (record_.load(receiving.get(), stationMode_)) {
        WritersRecordMend::tellKeptAside(record_, tell_);
        record_.beginReads();
        for (const Arrival &arrival : arrivals_) {
            if (!record_.readFor(arrival.path))
                break;
        }
    }
    if (record_.broken() && !WritersRecordMend::mend(record_, receiving.get(), stationMode_, tell_)) {
        failClosed_ = true;
        return;
    }
    record_.beginReads();
    bool added = false;
    if (record_.missing()) {
        const std::optional<bool> holdsPhotos = WritersRecordStart::holdsPhotos(stationFd_);
        if (!holdsPhotos) {
            failClosed_ = true;
            return;
        }
        record_.begin(*holdsPhotos);
        // What the older helper recorded is carried over; every other photo there keeps its name.
        if (*holdsPhotos)
            WritersRecordStart::carryOver(stationFd_, record_);
        added = true;
    }
    std::vector<std::string> claimed;
    for (const Arrival &arrival : arrivals_) {
        if (!arrival.hash || ArchiveBookkeeping::holdsBookkeepingName(arrival.path))
            continue;
        if (!record_.writerOf(arrival.path, *arrival.hash).empty())
            continue;
        record_.note(arrival.path, station_, *arrival.hash, std::uint64_t(arrival.size));
        claimed.push_back(arrival.path);
        added = true;
    }
    if (record_.broken()) {
        failClosed_ = true;
        return;
    }
    if (added)
        saveClaims(receiving.get(), claimed);
}

// One transaction: the claims count from its end on. Where it fails, none of them took a name.
void ArrivalPlacer::saveClaims(int receivingFd, const std::vector<std::string> &claimed) {
    const auto standingAt = [this](const std::string &path) {
        return WritersRecordStart::standingAt(stationFd_, path);
    };
    const int error = record_.save(receivingFd, stationMode_, standingAt);
    if (error == 0)
        return;
    for (const std::string &path : claimed)
        unrecorded_[path] = error;
    if (record_.broken())
        failClosed_ = true;
}

// The claims of the arrivals that go beside another station's photo, at <station>/<path>: only there,
// so the record names no path where no file stands.
void ArrivalPlacer::noteBesideClaims() {
    if (besideLater_.empty() || failClosed_)
        return;
    Fd receiving(
        BeneathRoot::open(stationFd_, ArchiveBookkeeping::receivingFolderName, O_RDONLY | O_DIRECTORY));
    if (!receiving.valid()) {
        failClosed_ = true;
        return;
    }
    std::vector<std::string> claimed;
    struct EndReads {
        WritersRecord &record;
        ~EndReads() { record.endReads(); }
    } endReads{record_};
    record_.beginReads();
    for (std::size_t i : besideLater_) {
        const Arrival &arrival = arrivals_[i];
        const std::string beside = joined(station_, arrival.path);
        if (!record_.writerOf(beside, *arrival.hash).empty())
            continue;
        record_.note(beside, station_, *arrival.hash, std::uint64_t(arrival.size));
        claimed.push_back(beside);
    }
    if (record_.broken())
        failClosed_ = true;
    else if (!claimed.empty())
        saveClaims(receiving.get(), claimed);
}
