#pragma once

#include "ReceiveTool/WritersRecord.h"

#include <sys/types.h>

#include <cstdio>
#include <string>

// What becomes of a station folder's record of who placed what that can't be trusted. A damaged database
// (or no regular file under its name) would make every receive fail closed for good: it is kept aside
// whole, with its journal, in a folder of its own in the receiving folder ("writers.broken-<time>-
// <process>", which the Backup Station's window names), and a new record begins in its place, "past
// unknown", holding every claim that can still be read from the kept one, so no photo there loses its
// name and a station's own photos stay its own. One that can't be read at all (refused access, a failing
// disk), or was written by a later version, may be right: it stays, and nothing is replaced.
// Either way the station is told, in one line, what happened and what to do.
namespace WritersRecordMend {

// `record` was read from the receiving folder held open and is broken. True once it was kept aside and a
// new one begun in `record`; false when nothing may be replaced.
bool mend(WritersRecord &record, int receivingFd, mode_t mode, std::FILE *tell);

// Tells what `load` kept aside: an earlier form found damaged (carried over as far as it could be read),
// or something planted beside the database.
void tellKeptAside(const WritersRecord &record, std::FILE *tell);

} // namespace WritersRecordMend
