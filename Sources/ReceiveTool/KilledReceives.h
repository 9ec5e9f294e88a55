#pragma once

#include <string>

#include <sys/types.h>

// What receives killed before their end left behind: each receive leaves a note while it runs (in the
// account's log folder, under its process number: its station, its station folder and which process it
// was) and a folder of files in the making in its station folder's receiving folder, under the same
// number, holding the same record of its process. A receive whose process is gone, or whose number a
// later process took, runs no more.
namespace KilledReceives {

// "<boot id> <start time>" of a process, as /proc tells them; "" when they can't be read.
std::string processIdentity(pid_t pid);
// Whether the receive of that process number, of that identity ("" when unknown), still runs. A process of
// another account (a station folder that two accounts receive into) counts as running when it is there.
bool running(pid_t pid, const std::string &identity);

// Writes this receive's note; "" or the note's path.
std::string note(const std::string &station, const std::string &stationFolder, const std::string &identity);
void unnote(const std::string &notePath);

// Ends the receives of every account-wide note whose process runs no more: their folder of files in the
// making goes, and their "start" in the log gets its end ("finish exit=killed").
void endKilled(pid_t self);
// Removes the folders of files in the making below the receiving folder open at `receivingFd` whose
// receive runs no more (killed before it left a note, or its note lost).
void sweep(int receivingFd, pid_t self);

// The file in a receive's folder that holds its process identity.
inline constexpr const char *processFileName = "process";

} // namespace KilledReceives
