#pragma once

#include <optional>
#include <string>
#include <vector>

// The part of ArchiveNames that needs no Qt, so that the Backup Station's receive program, which starts
// for every question a station asks, holds names to a disk's listings with the same code as the copy
// engine.
namespace ArchiveNames {

// The folder's entries, byte for byte, sorted; nothing (with errno set) when it cannot be listed.
std::optional<std::vector<std::string>> list(int folderFd);

// Whether `name` is one of the sorted names.
bool holds(const std::vector<std::string> &sorted, const std::string &name);

// A key under which names that some disk takes for one name are equal: letter case folded, accents
// composed. It only picks the entry to name in a message or the copies to keep apart; whether two
// names really are one is decided by the disk alone.
std::string foldKey(const std::string &name);

// The first of the sorted names, other than `name` itself, that shares its fold key; empty when none.
std::string twinOf(const std::vector<std::string> &sorted, const std::string &name);

} // namespace ArchiveNames
