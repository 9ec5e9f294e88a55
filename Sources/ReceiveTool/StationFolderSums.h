#pragma once

#include "Copy/LetterCase.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What named files below a folder of a station folder hold, as a Remote Station asks before it deletes
// its own copies: "<sha256>  ./<name>" and a NUL for every name that is a regular file here. Each file is
// opened once, below the folder's open descriptor, never through a link and never waiting on a pipe or a
// device, and the bytes hashed are those of what was opened. On a disk that folds letter case only a name
// that every folder on its way lists as asked is answered.
class StationFolderSums {
public:
    // The most names a question may hold, in bytes.
    static constexpr size_t kLargestQuestion = 4u << 20;
    // The most files read at once: enough to hash at the speed of a few processors, few enough that a
    // spinning disk still streams.
    static constexpr size_t kLargestReadersAtOnce = 4;

    explicit StationFolderSums(std::FILE *out) : out_(out) {}

    // Reads the question (names one a line) from `in`; false when it is larger than allowed.
    static bool readQuestion(std::FILE *in, std::string &question);
    // Whether every name of the folder `rel` below the station folder open at `stationFd` is one the disk
    // lists as asked, where the disk folds letter case: asked for "shoot", it would answer with the files
    // of "Shoot", another station's folder. Always where it does not fold.
    static bool folderAsListed(int stationFd, const std::string &rel);
    // The names of the question (one a line) that are plain paths below a folder, none through the
    // Backup Station's own folders.
    static std::vector<std::string> plainNames(const std::string &question);
    // The names of the question (one a line) that may be answered below the folder open at `folderFd`:
    // plain names below it, none through the Backup Station's own folders, and on a disk that folds
    // letter case only those every folder on the way lists as asked.
    static std::vector<std::string> askedNames(int folderFd, const std::string &question);
    // Answers every name of the question that is a regular file below the folder open at `folderFd`.
    void answer(int folderFd, const std::string &question);
    // The SHA-256 of what `fd` reads from where it stands to its end, in lower-case hex; nothing when a
    // read fails.
    static std::optional<std::string> sha256Hex(int fd);

private:
    static bool plainName(const std::string &name);
    // Whether every name on the path of `name` is one its folder lists, byte for byte.
    static bool listedAsAsked(int folderFd, const LetterCase::Disk &disk, const std::string &name,
                              std::map<std::string, std::optional<std::vector<std::string>>> &listings);
    // The sum of the file at `name` below the folder, when it is a regular file that could be read.
    static std::optional<std::string> sumOf(int folderFd, const std::string &name);

    std::FILE *out_;
};
