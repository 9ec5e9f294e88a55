#pragma once

#include <cstdio>
#include <string>
#include <vector>

// What a receive tells its station once it has placed what arrived: what now stands under the name of
// every file that arrived, line for line as the station's own named listing of those names would show
// it, between two lines of its own (ReceivePlacingLines). The station takes it for that listing and
// asks no more; a receive that can't read something there tells nothing, and the station asks.
namespace ArrivalListing {

// names: paths below the folder `destRel` of the station folder held open as `stationFd` ("" for the
// station folder itself).
void tell(std::FILE *to, int stationFd, const std::string &destRel, const std::vector<std::string> &names);

} // namespace ArrivalListing
