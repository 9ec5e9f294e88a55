/*
 * Opens one archive folder and, where the disk folds letter case, lists it so that a name can be
 * held to its exact spelling.
 */
#include "Copy/BackupFolder.h"

#include "Copy/ArchiveNameList.h"
#include "Copy/BeneathRoot.h"

#include <cerrno>

#include <fcntl.h>

BackupFolder::BackupFolder(int archiveFd, const std::string &rel, bool folds)
    : fd_(BeneathRoot::open(archiveFd, rel, O_RDONLY | O_DIRECTORY)) {
    if (folds && fd_.valid())
        list();
}

void BackupFolder::list() {
    names_ = ArchiveNames::list(fd_.get());
    // A failure without an errno becomes EIO, so a failed listing never leaves 0 here.
    listError_ = names_ ? 0 : (errno == 0 ? EIO : errno);
}

bool BackupFolder::listedAs(const std::string &name) {
    if (names_ && !ArchiveNames::holds(*names_, name) && !relisted_) {
        list();
        relisted_ = true;
    }
    return names_ && ArchiveNames::holds(*names_, name);
}
