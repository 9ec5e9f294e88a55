#pragma once

#include "Copy/Fd.h"

#include <sqlite3.h>

#include <sys/types.h>

#include <array>
#include <string>

// The SQLite file that holds the record of who placed what, in a station folder's receiving folder: made
// by this account with the station folder's bits (the group that receives into the folder shares it; the
// receiving folder keeps others out), opened through the folder held open and never through a link, with
// a rollback journal synced in full at every commit, which holds on every disk a station folder may live
// on (FUSE disks give shared memory maps badly, so never a write-ahead log), and never waiting on another
// holder past a bound.
class WritersDatabase {
public:
    static constexpr const char *fileName = "writers.sqlite";
    // What SQLite keeps beside the file.
    static constexpr std::array<const char *, 3> companions = {"writers.sqlite-journal", "writers.sqlite-wal",
                                                               "writers.sqlite-shm"};
    // The longest a statement waits for another process's hold on the file.
    static constexpr int kBusyMilliseconds = 5000;

    WritersDatabase() = default;
    WritersDatabase(const WritersDatabase &) = delete;
    WritersDatabase &operator=(const WritersDatabase &) = delete;
    ~WritersDatabase() { close(); }

    // Opens the file in the folder held open as `folderFd`; `create`: making it where none is (with the
    // bits of `mode`); `readOnly`: as it stands, its journal left alone, for a file kept aside. An SQLite
    // result code; `systemError()` tells the errno where one caused it (ENOENT where none is and none was
    // to be made, ELOOP or EINVAL where no regular file or a link stands).
    int open(int folderFd, mode_t mode, bool create, bool readOnly = false);
    bool isOpen() const { return db_ != nullptr; }
    void close();
    sqlite3 *handle() const { return db_; }
    int systemError() const { return systemError_; }
    // Runs statements without results; the SQLite result code.
    int exec(const char *sql);
    // The real path of a folder held open, as SQLite opens files by path; empty when it has none.
    static std::string realPathOf(int fd);
    // Whether `code` says the file's bytes are not a sound database.
    static bool damaged(int code) {
        const int primary = code & 0xff;
        return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
    }

private:
    sqlite3 *db_ = nullptr;
    int systemError_ = 0;
};
