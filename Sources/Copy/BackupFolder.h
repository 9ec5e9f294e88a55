#pragma once

#include "Copy/Fd.h"

#include <optional>
#include <string>
#include <vector>

// The archive folder of one source folder as the walk reads it: held open, and on a disk that folds
// letter case also listed, since there what answers to a name must be listed under it. The listing is
// read at once, and once more when a name is missing from it (its entry may have been made meanwhile).
// Other disks answer every name as its own and are never listed for it.
class BackupFolder {
public:
    BackupFolder() = default;
    // Opens `rel` below the archive folder `archiveFd`, through no link.
    BackupFolder(int archiveFd, const std::string &rel, bool folds);

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    // The names listed; nothing when the disk does not fold letter case, or the listing failed.
    const std::optional<std::vector<std::string>> &names() const { return names_; }
    // The errno of a listing that failed.
    int listError() const { return listError_; }
    // Whether the entry that answers to `name` is listed under it; false also when the listing failed.
    bool listedAs(const std::string &name);

private:
    void list();

    Fd fd_;
    std::optional<std::vector<std::string>> names_;
    bool relisted_ = false;
    int listError_ = 0;
};
