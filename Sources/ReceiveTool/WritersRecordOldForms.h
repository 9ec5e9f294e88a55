#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The record of who placed what as earlier versions kept it in files, read once to be carried into the
// database: "writers" in the receiving folder, the index of parts in "writers.d" or, in the first form,
// every claim itself. Read as a stream, so that a record of any size costs a buffer and one line:
//
// Index: "kestrune writers record <2|3>\n", optionally "past unknown\n", then per part
// "part <xx> <generation> <length> <length after compaction> <sha256>\n", then
// "end <parts> <sha256 of all before>\n". Part "<xx>.<generation>": "kestrune writers part <2|3>\n", then
// per claim "<path bytes> <station bytes> <size|-> <away|-> <claim>\n<path><station>\n" (the second form
// has no away; "<compactions>.<since>"). Only the first <length> bytes of a part count.
// First form: "kestrune writers record 1\n", claims "<path bytes> <station bytes>
// <claim>\n<path><station>\n", then "end <claims> <sha256 of all before>\n". A claim is the SHA-256 of the
// bytes in hex, or "t<seconds>.<nanoseconds>" for a file the older helper placed (then with its size).
namespace WritersRecordOldForms {

inline constexpr const char *kIndexName = "writers";
inline constexpr const char *kPartFolderName = "writers.d";
// The temporaries an index was written by: "writers.new-<pid>-<n>".
inline constexpr const char *kIndexTemporary = "writers.new-";

struct Claim {
    std::string path;
    std::string station;
    std::string claim;
    std::optional<std::uint64_t> size;
    std::uint32_t awayCount = 0;
    std::int64_t awaySince = 0;
};

enum class Outcome {
    none,       // no record of an earlier form stands there
    whole,      // read to its end and found whole
    damaged,    // its bytes are wrong: what came before the first wrong byte was handed on
    unreadable, // it can't be read (the errno in `error`): nothing of it counts, nothing is replaced
    later,      // of a form after these: a later program's
};

struct Reading {
    Outcome outcome = Outcome::none;
    int error = 0;
    bool pastUnknown = false;
    std::uint64_t claims = 0;
};

// Reads the record in the receiving folder held open, handing on each claim in the order its lines
// stand (a later line for the same path and claim counts over an earlier one). `each` returns false to
// stop (the reading is then `unreadable` with ECANCELED).
Reading read(int receivingFd, const std::function<bool(const Claim &)> &each);

// The part of the third form that holds the lines of `path` (FNV-1a of its folder, folded to a byte), and
// of the second (of the whole path).
std::size_t partOf(const std::string &path);
std::size_t partOfWholePath(const std::string &path);

} // namespace WritersRecordOldForms
