#pragma once

// The two lines a receive tells its station around placing what it received, one at its start and one
// at its end. A receive whose station read the first and not the second ended while it placed (a
// reboot, the out-of-memory killer): what it had not placed yet stays on the station, and the next send
// sends it again. The receive program and the station both take them from here, byte for byte.
namespace ReceivePlacingLines {

inline constexpr const char *begun = "kestrune receive: placing what arrived";
inline constexpr const char *done = "kestrune receive: placing done";
// Around what a receive tells, once placing is done, of what now stands under the names of the files that
// arrived: the lines between are those of the station's named listing of those names.
inline constexpr const char *arrivedBegun = "kestrune receive: what arrived stands there as follows";
inline constexpr const char *arrivedEnd = "kestrune receive: end of what arrived";
// Begins the line a receive tells of the station folder's record of which station placed which photo
// when it is damaged, can't be read or has no room: the station shows what follows "kestrune receive: ".
inline constexpr const char *record = "kestrune receive: the record of which station placed which photo";

} // namespace ReceivePlacingLines
