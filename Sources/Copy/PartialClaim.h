#pragma once

#include <string>

// A partial file that a copy of this program is writing, claimed for as long as it writes it. Whether a
// partial is in use is decided here rather than by a lock on the file: through a user-space driver one
// entry reached under two spellings can be two inodes, and a lock taken through one is not seen through
// the other. Copies of every source of a run claim in one table, so one that finds a partial claimed leaves
// it alone, and only an unclaimed one is a leftover.
class PartialClaim {
public:
    // `key` names the partial on its disk; on a disk that folds letter case it is the folded path.
    explicit PartialClaim(std::string key);
    ~PartialClaim();
    PartialClaim(const PartialClaim &) = delete;
    PartialClaim &operator=(const PartialClaim &) = delete;

    // False when another copy holds the claim.
    bool held() const { return held_; }

private:
    std::string key_;
    bool held_ = false;
};
