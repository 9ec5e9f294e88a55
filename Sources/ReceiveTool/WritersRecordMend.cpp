/*
 * Decides what happens to a record that could not be used, and prints the outcome for the station.
 * mend() looks at the record's fault first: two branches only print a line and return false with
 * the files untouched, while the third closes the record, has keepAside() move its files into a
 * fresh folder, and only then lets the same object begin again from what was moved. Each way out
 * of mend() prints one message. tellKeptAside() reports moves already made and shares tellMended()
 * with mend(), so both use the same words.
 */
#include "ReceiveTool/WritersRecordMend.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/BeneathRoot.h"
#include "Copy/Fd.h"
#include "Copy/ReceivePlacingLines.h"
#include "ReceiveTool/WritersRecordFormat.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Moves the database and its journal into a new folder of their own; 0 or the errno of the step that
// failed (what moved stays moved: the record is damaged either way).
int keepAside(int receivingFd, mode_t mode, std::string &kept, Fd &folder) {
    // Fills both `kept` and `folder`. A name already taken gets "-1", "-2" and so on, so these
    // files do not mix with an earlier kept record.
    if (const int error = WritersRecordFormat::makeKeptFolder(
            receivingFd, ArchiveBookkeeping::brokenRecordPrefix, mode, kept, folder))
        return error;
    std::vector<const char *> names = {WritersDatabase::fileName};
    names.insert(names.end(), WritersDatabase::companions.begin(), WritersDatabase::companions.end());
    for (const char *name : names) {
        const int error = BeneathRoot::moveNoReplace(receivingFd, name, folder.get(), name);
        // A name with no file behind it is no failure, as a database need not have all its
        // companions beside it. Any other error ends the loop at once and leaves the remaining
        // names where they are.
        if (error != 0 && error != ENOENT)
            return error;
    }
    // The moves changed the entries of the receiving folder, so it is synced before success is
    // reported: the new record should not begin while a power cut could still bring the old names
    // back.
    return ::fsync(receivingFd) == 0 ? 0 : errno;
}

void tellMended(std::FILE *tell, const std::string &kept) {
    std::fprintf(
        tell,
        "%s in this station folder was damaged; it was moved to %s/%s and a new one begun, in "
        "which every photo already there keeps its name (a photo of the same name goes beside it): "
        "nothing was lost, and nothing needs doing here — the Backup Station's window says the same\n",
        ReceivePlacingLines::record, ArchiveBookkeeping::receivingFolderName, kept.c_str());
}

} // namespace

namespace WritersRecordMend {

bool mend(WritersRecord &record, int receivingFd, mode_t mode, std::FILE *tell) {
    // Ends in a slash, so messages using it print "%s%s"; those that pass receivingFolderName
    // itself put the slash in the format.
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
    // Only `bytes` gets past this test, so nothing below can move a record that merely could not
    // be opened or read.
    if (record.fault() != WritersRecord::Fault::bytes) {
        std::fprintf(
            tell,
            "%s in this station folder can't be read (%s), so no photo there is replaced and a photo "
            "of the same name goes beside it — on the Backup Station, let the account this station "
            "sends as read and write %s%s and the folder that holds it\n",
            ReceivePlacingLines::record, std::strerror(record.faultError()), where.c_str(),
            WritersRecord::fileName);
        return false;
    }
    // SQLite finds a journal by the database's name, so the files must not be renamed under an
    // open connection.
    record.close();
    std::string kept;
    Fd folder;
    if (const int error = keepAside(receivingFd, mode, kept, folder)) {
        std::fprintf(
            tell,
            "%s in this station folder is damaged and could not be kept aside (%s), so no photo there "
            "is replaced and a photo of the same name goes beside it — on the Backup Station, free "
            "space or give the account this station sends as write access to %s\n",
            ReceivePlacingLines::record, std::strerror(error), ArchiveBookkeeping::receivingFolderName);
        return false;
    }
    std::uint64_t carried = 0;
    // The damaged files are already out of the way here and stay in the kept folder if this fails,
    // so the message can name it. The failure above can't, since the folder itself may not have
    // been made.
    if (const int error = record.beginFromDamaged(receivingFd, folder.get(), mode, carried)) {
        std::fprintf(tell,
                     "%s in this station folder was damaged and moved to %s%s, and a new one could not be "
                     "begun (%s), so no photo there is replaced and a photo of the same name goes beside it "
                     "— on the Backup Station, free space or give the account this station sends as write "
                     "access to %s\n",
                     ReceivePlacingLines::record, where.c_str(), kept.c_str(), std::strerror(error),
                     ArchiveBookkeeping::receivingFolderName);
        return false;
    }
    tellMended(tell, kept);
    return true;
}

void tellKeptAside(const WritersRecord &record, std::FILE *tell) {
    // Independent of the stray file below: one load can have met both, and then both lines are
    // printed.
    if (record.carriedDamaged() && !record.carriedInto().empty())
        tellMended(tell, record.carriedInto());
    if (!record.strayKeptIn().empty())
        std::fprintf(tell,
                     "%s in this station folder had something beside it that it does not write (a link, or "
                     "a file it can't write); that was moved to %s/%s, and the record is kept as it was\n",
                     ReceivePlacingLines::record, ArchiveBookkeeping::receivingFolderName,
                     record.strayKeptIn().c_str());
}

} // namespace WritersRecordMend
