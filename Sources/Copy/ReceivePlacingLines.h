#pragma once

// The two lines a receive tells its station around placing what it received, one at its start and one
// at its end. A receive whose station read the first and not the second ended while it placed (a
// reboot, the out-of-memory killer): what it had not placed yet stays on the station, and the next send
// sends it again. The receive program and the station both take them from here, byte for byte.
namespace ReceivePlacingLines {

inline constexpr const char *begun = "kestrune receive: placing what arrived";
inline constexpr const char *done = "kestrune receive: placing done";

} // namespace ReceivePlacingLines
