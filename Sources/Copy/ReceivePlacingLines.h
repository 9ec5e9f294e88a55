#pragma once

// The two lines a receive tells its station around placing what it received, one at its start and one
// at its end. A receive whose station read the first and not the second ended while it placed (a
// reboot, the out-of-memory killer): what it had not placed yet stays on the station, and the next send
// sends it again. The receive program and the station both take them from here, byte for byte.
namespace ReceivePlacingLines {

inline constexpr const char *begun = "kestrune receive: placing what arrived";
inline constexpr const char *done = "kestrune receive: placing done";
// Begins the line a receive tells of the station folder's record of which station placed which photo
// when it is damaged, can't be read or has no room: the station shows what follows "kestrune receive: ".
inline constexpr const char *record = "kestrune receive: the record of which station placed which photo";

} // namespace ReceivePlacingLines
