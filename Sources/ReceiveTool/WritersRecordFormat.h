#pragma once

#include "Copy/Fd.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What reading the earlier forms of the record of who placed what, and keeping its files aside, share.
namespace WritersRecordFormat {

inline constexpr std::size_t kHashLength = 64;
// No path or station name of a file system is longer.
inline constexpr std::size_t kLongestField = 1u << 16;
// The index of 256 parts is a few kilobytes.
inline constexpr std::size_t kLargestIndex = 1u << 20;
inline constexpr std::uint64_t kLargestNumber = std::uint64_t(1) << 62;

std::string sha256Hex(std::string_view bytes);
// Read for every line of a part a receive looks in.
bool isHash(std::string_view text);
// A decimal number up to `until` at `at`, no sign, no leading zero but "0" itself.
bool readNumber(const std::string &text, std::size_t &at, char until, std::uint64_t largest,
                std::uint64_t &out);
// A claim by the older helper's file: "t<seconds>.<nine digits>".
std::string stampClaim(std::int64_t seconds, long nanoseconds);
bool isStampClaim(const std::string &text);
// Reads `length` bytes from the start of a regular file at `name` below `dirFd` that holds at least
// that many (at most `most`), never waiting on a pipe; `exact`: and no more. ENOENT when nothing is there.
int readFileStart(int dirFd, const char *name, std::size_t length, std::size_t most, bool exact,
                  std::string &out);
// "<xx>.<generation>".
std::string partName(std::size_t part, std::uint64_t generation);
// The names of a folder held open; nothing when it can't be listed.
std::vector<std::string> namesIn(int dirFd);

} // namespace WritersRecordFormat

namespace WritersRecordFormat {

// Makes a folder of its own in the receiving folder, "<prefix><UTC time>-<process>[-<n>]", open to the
// accounts the station folder is open to, for files of the record kept aside: 0 or the errno; its name in
// `name`, held open in `out`.
int makeKeptFolder(int receivingFd, const char *prefix, mode_t mode, std::string &name, Fd &out);

} // namespace WritersRecordFormat
