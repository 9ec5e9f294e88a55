#pragma once

#include <optional>
#include <string>
#include <vector>

// What the receive tool takes from its command line, checked again here: the gate in front of it checks
// the same, but anyone with the account can run the tool itself.
namespace ReceiveChecks {

// The longest station name, in bytes: the names made from it (a send's kept folder,
// "<date>_<time>_<name>_<pid>", and "<name>.json") stay well within the 255 bytes of a file name.
inline constexpr std::size_t kLongestStationName = 200;

// The problem with a station name, in the helper's words, or none.
std::optional<std::string> stationNameProblem(const std::string &station);
// The problem with a station folder (a full path without "." or ".." components), or none.
std::optional<std::string> stationFolderProblem(const std::string &root);
// The problem with a folder named below the station folder ("." for the station folder), or none.
std::optional<std::string> folderNameProblem(const std::string &folder);
// The rsync words a receive passes on: at most three words of the plain transfer flags and at most one
// "--timeout=<seconds>". Sets `idleSeconds` from the latter (0 when absent).
std::optional<std::string> transferWordsProblem(const std::vector<std::string> &words, long &idleSeconds);

} // namespace ReceiveChecks
