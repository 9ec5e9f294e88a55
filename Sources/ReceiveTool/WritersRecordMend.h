#pragma once

#include "ReceiveTool/WritersRecord.h"

#include <sys/types.h>

#include <cstdio>
#include <string>

// What becomes of a station folder's record of who placed what that can't be trusted. One whose bytes are
// wrong (cut short, garbled, past what its reader reads, no regular file) would make every receive fail
// closed for good: it is kept aside whole, index and parts, in a folder of its own in the receiving folder
// ("writers.broken-<time>-<process>", which the Backup Station's window names), and a new record begins in
// its place, "past unknown" where the folder holds photos, so no photo there loses its name. One that
// can't be read at all (refused access, a failing disk), or was written by a later version, may be right:
// it stays, and nothing is replaced.
// Either way the station is told, in one line, what happened and what to do.
namespace WritersRecordMend {

// `record` was read from the receiving folder held open and is broken. True once it was kept aside and
// `record` read anew (missing now); false when nothing may be replaced.
bool mend(WritersRecord &record, int receivingFd, mode_t mode, std::FILE *tell);

} // namespace WritersRecordMend
