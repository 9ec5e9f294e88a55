#include "ReceiveTool/WritersRecordMend.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/BeneathRoot.h"
#include "Copy/Fd.h"
#include "Copy/ReceivePlacingLines.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string keptName() {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    struct tm utc {};
    ::gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &utc);
    return std::string(ArchiveBookkeeping::brokenRecordPrefix) + stamp + '-' + std::to_string(::getpid());
}

// Moves the index and the parts into a new folder of their own; 0 or the errno of the step that failed
// (what moved stays moved: the record is broken either way, and a half of it is never read as a whole).
int keepAside(int receivingFd, mode_t mode, std::string &kept) {
    kept = keptName();
    if (::mkdirat(receivingFd, kept.c_str(), 0700) != 0)
        return errno;
    Fd folder(::openat(receivingFd, kept.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        return errno;
    // Open to the accounts the station folder is open to.
    ::fchmod(folder.get(), mode & 07777);
    for (const char *name : {WritersRecord::fileName, WritersRecord::partFolderName}) {
        const int error = BeneathRoot::moveNoReplace(receivingFd, name, folder.get(), name);
        if (error != 0 && error != ENOENT)
            return error;
    }
    return ::fsync(receivingFd) == 0 ? 0 : errno;
}

} // namespace

namespace WritersRecordMend {

bool mend(WritersRecord &record, int receivingFd, mode_t mode, std::FILE *tell) {
    const std::string where = std::string(ArchiveBookkeeping::receivingFolderName) + '/';
    if (record.fault() == WritersRecord::Fault::later) {
        std::fprintf(
            tell,
            "%s in this station folder was written by a later version of Kestrune, so no photo there "
            "is replaced and a photo of the same name goes beside it — update Kestrune on the "
            "Backup Station\n",
            ReceivePlacingLines::record);
        return false;
    }
    if (record.fault() != WritersRecord::Fault::bytes) {
        std::fprintf(
            tell,
            "%s in this station folder can't be read (%s), so no photo there is replaced and a photo "
            "of the same name goes beside it — on the Backup Station, let the account this station "
            "sends as read and write %s%s and %s%s\n",
            ReceivePlacingLines::record, std::strerror(record.faultError()), where.c_str(),
            WritersRecord::fileName, where.c_str(), WritersRecord::partFolderName);
        return false;
    }
    std::string kept;
    if (const int error = keepAside(receivingFd, mode, kept)) {
        std::fprintf(
            tell,
            "%s in this station folder is damaged and could not be kept aside (%s), so no photo there "
            "is replaced and a photo of the same name goes beside it — on the Backup Station, free "
            "space or give the account this station sends as write access to %s\n",
            ReceivePlacingLines::record, std::strerror(error), ArchiveBookkeeping::receivingFolderName);
        return false;
    }
    if (!record.load(receivingFd) || !record.missing())
        return false;
    std::fprintf(
        tell,
        "%s in this station folder was damaged; it was moved to %s%s and a new one begun, in "
        "which every photo already there keeps its name (a photo of the same name goes beside it): "
        "nothing was lost, and nothing needs doing here — the Backup Station's window says the same\n",
        ReceivePlacingLines::record, where.c_str(), kept.c_str());
    return true;
}

} // namespace WritersRecordMend
