#pragma once

#include "ReceiveTool/WritersRecord.h"

#include <optional>
#include <string>

// Where a station folder has no record of who placed what, what it holds already decides how one begins:
// a folder with no photo begins an empty record; a folder with photos (placed by the older receive helper,
// whose record lives in the account's home, or copied without its hidden folders, or whose record was
// removed) begins one in which a photo no line claims is nobody's to replace.
namespace WritersRecordStart {

// Whether anything but the Backup Station's own bookkeeping stands below the station folder; nothing when
// that can't be told.
std::optional<bool> holdsPhotos(int stationFd);

// The older receive helper's record of the station folder (in the account's home, by the SHA-256 of the
// station folder's real path): each file it names that still is the very file it placed (the same file
// number at that path now) is noted as its station's. How many were; nothing when there is no such record.
std::optional<std::size_t> carryOver(int stationFd, WritersRecord &record);

// What stands at `path` below the station folder, never followed through a link; nothing where no
// regular file does.
std::optional<WritersRecord::Standing> standingAt(int stationFd, const std::string &path);

} // namespace WritersRecordStart
