// What the record of who placed what takes over from before it: the files of its earlier forms, carried
// into the database once and then kept aside; a damaged database's claims, into a new one; and whatever
// was planted beside the database, kept aside so it blocks nothing.
#include "ReceiveTool/WritersRecord.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/ArchiveNameList.h"
#include "Copy/BeneathRoot.h"
#include "ReceiveTool/WritersRecordFormat.h"
#include "ReceiveTool/WritersRecordOldForms.h"
#include "ReceiveTool/WritersRecordStatements.h"

#include <cerrno>
#include <ctime>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::pair<std::string, std::string> splitPath(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

// Opened for writing at once: a carry-over writes every claim it reads, in one transaction.
int WritersRecord::beginCarrying(int receivingFd, mode_t mode) {
    bool made = false;
    int code = ensureOpen(receivingFd, mode, made);
    if (code == SQLITE_OK)
        code = db_.exec("BEGIN IMMEDIATE");
    if (code == SQLITE_OK && made)
        code = createSchema();
    if (code == SQLITE_OK) {
        statements_ = std::make_unique<Statements>(db_.handle());
        code = statements_->valid() ? SQLITE_OK : sqlite3_errcode(db_.handle());
    }
    return code;
}

bool WritersRecord::carryOver(int receivingFd, mode_t mode) {
    struct stat st {};
    if (::fstatat(receivingFd, WritersRecordOldForms::kIndexName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    int code = beginCarrying(receivingFd, mode);
    if (code != SQLITE_OK) {
        db_.exec("ROLLBACK");
        failed(code);
        close();
        return false;
    }
    const std::int64_t now = std::int64_t(std::time(nullptr));
    std::map<std::string, std::int64_t> folders;
    SqliteStatement &upsert = statements_->upsert;
    const WritersRecordOldForms::Reading reading =
        WritersRecordOldForms::read(receivingFd, [&](const WritersRecordOldForms::Claim &claim) {
            const auto [folder, name] = splitPath(claim.path);
            const std::string folded = ArchiveNames::foldKey(claim.path);
            upsert.bind(1, folder).bind(2, name).bind(3, claimKey(claim.claim)).bind(4, claim.station);
            upsert.bind(5, claim.size).bind(6, now).bind(7, std::int64_t(claim.awayCount));
            upsert.bind(8, claim.awaySince);
            if (folded != claim.path)
                upsert.bind(9, folded);
            code = upsert.step();
            upsert.reset();
            ++folders[folder];
            return code == SQLITE_DONE;
        });
    using WritersRecordOldForms::Outcome;
    if (code != SQLITE_DONE && reading.outcome == Outcome::unreadable && reading.error == ECANCELED) {
        db_.exec("ROLLBACK");
        failed(code);
        close();
        return false;
    }
    if (reading.outcome == Outcome::later || reading.outcome == Outcome::unreadable) {
        db_.exec("ROLLBACK");
        close();
        markBroken(reading.outcome == Outcome::later ? Fault::later : Fault::unreadable, reading.error);
        return false;
    }
    // Damaged: what was read before the damage counts, and a photo no claim names keeps its name.
    const bool damaged = reading.outcome == Outcome::damaged;
    pastUnknown_ = reading.pastUnknown || damaged;
    SqliteStatement grow(db_.handle(), "INSERT INTO folders (folder, claims, added) VALUES (?1, ?2, 0) ON "
                                       "CONFLICT (folder) DO UPDATE SET claims = claims + excluded.claims");
    code = SQLITE_DONE;
    for (auto it = folders.begin(); it != folders.end() && code == SQLITE_DONE; ++it) {
        grow.bind(1, it->first).bind(2, it->second);
        code = grow.step();
        grow.reset();
    }
    const std::string fact =
        "UPDATE facts SET value = " + std::to_string(pastUnknown_ ? 1 : 0) + " WHERE name = 'pastUnknown'";
    code = code == SQLITE_DONE ? db_.exec(fact.c_str()) : code;
    if (code == SQLITE_OK)
        code = db_.exec("COMMIT");
    if (code != SQLITE_OK) {
        db_.exec("ROLLBACK");
        failed(code);
        close();
        return false;
    }
    missing_ = false;
    carriedDamaged_ = damaged;
    keepAsideEarlier(receivingFd, mode, damaged);
    return true;
}

// The index, its parts and an index a killed receive was writing, moved into a folder of their own,
// never removed: a carried record is never read again.
int WritersRecord::keepAsideEarlier(int receivingFd, mode_t mode, bool damaged) {
    std::string name;
    Fd kept;
    const char *prefix = damaged ? ArchiveBookkeeping::brokenRecordPrefix : carriedPrefix;
    if (const int error = WritersRecordFormat::makeKeptFolder(receivingFd, prefix, mode, name, kept))
        return error;
    std::vector<std::string> names = {WritersRecordOldForms::kIndexName,
                                      WritersRecordOldForms::kPartFolderName};
    const std::string temporary = WritersRecordOldForms::kIndexTemporary;
    for (const std::string &entry : WritersRecordFormat::namesIn(receivingFd)) {
        if (entry.compare(0, temporary.size(), temporary) == 0)
            names.push_back(entry);
    }
    for (const std::string &entry : names) {
        const int error = BeneathRoot::moveNoReplace(receivingFd, entry.c_str(), kept.get(), entry.c_str());
        if (error != 0 && error != ENOENT)
            return error;
    }
    ::fsync(receivingFd);
    carriedInto_ = name;
    return 0;
}

// Under the names SQLite keeps beside the database, only what it could use itself: a link, a pipe, a
// folder or a file this account can't write (planted by a group member, or left by another program)
// would stop every transaction, so it is kept aside, never followed.
void WritersRecord::keepStrays(int receivingFd, mode_t mode) {
    Fd kept;
    for (const char *name : WritersDatabase::companions) {
        struct stat st {};
        if (::fstatat(receivingFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            Fd file(::openat(receivingFd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (file.valid())
                continue;
        }
        if (!kept.valid() &&
            WritersRecordFormat::makeKeptFolder(receivingFd, ArchiveBookkeeping::brokenRecordPrefix, mode,
                                                strayKeptIn_, kept) != 0)
            return;
        BeneathRoot::moveNoReplace(receivingFd, name, kept.get(), name);
    }
}

int WritersRecord::beginFromDamaged(int receivingFd, int keptFd, mode_t mode, std::uint64_t &carried) {
    carried = 0;
    reset();
    receiving_ = Fd(::fcntl(receivingFd, F_DUPFD_CLOEXEC, 0));
    mode_ = mode;
    pastUnknown_ = true;
    int code = beginCarrying(receivingFd, mode);
    if (code == SQLITE_OK)
        code = salvage(keptFd, carried);
    if (code == SQLITE_OK)
        code = db_.exec("COMMIT");
    if (code != SQLITE_OK) {
        const int error = errorOf(code, db_.systemError());
        db_.exec("ROLLBACK");
        failed(code);
        close();
        return error != 0 ? error : EIO;
    }
    return 0;
}

// Every claim of the damaged database that can still be read, folder by folder, so a damaged page costs
// the claims it held and not those after it; where the folders themselves can't be read, as far as one
// pass over the claims gets. An SQLite code of the new database.
int WritersRecord::salvage(int keptFd, std::uint64_t &carried) {
    WritersDatabase old;
    if (old.open(keptFd, 0, false, true) != SQLITE_OK)
        return SQLITE_OK;
    std::vector<std::string> folders;
    bool allFolders = false;
    {
        SqliteStatement list(old.handle(), "SELECT folder FROM folders");
        int step = SQLITE_ROW;
        while ((step = list.step()) == SQLITE_ROW)
            folders.push_back(list.blob(0));
        allFolders = step == SQLITE_DONE;
    }
    const std::int64_t now = std::int64_t(std::time(nullptr));
    std::map<std::string, std::int64_t> counts;
    SqliteStatement &upsert = statements_->upsert;
    const auto copy = [&](SqliteStatement &from, const std::string *folder) {
        int step = SQLITE_ROW;
        while ((step = from.step()) == SQLITE_ROW) {
            const int at = folder ? 0 : 1;
            const std::string inFolder = folder ? *folder : from.blob(0);
            const std::string name = from.blob(at);
            const std::string claim = from.blob(at + 1);
            const std::string station = from.blob(at + 2);
            if (name.empty() || claim.empty() || station.empty())
                continue;
            const std::string path = inFolder.empty() ? name : inFolder + '/' + name;
            const std::string folded = ArchiveNames::foldKey(path);
            upsert.bind(1, inFolder).bind(2, name).bind(3, claim).bind(4, station);
            upsert.bind(5, from.isNull(at + 3) ? std::nullopt
                                               : std::optional<std::uint64_t>(from.integer(at + 3)));
            upsert.bind(6, now).bind(7, from.integer(at + 4)).bind(8, from.integer(at + 5));
            if (folded != path)
                upsert.bind(9, folded);
            const int code = upsert.step();
            upsert.reset();
            if (code != SQLITE_DONE)
                return code;
            ++carried;
            ++counts[inFolder];
        }
        return SQLITE_OK;
    };
    int code = SQLITE_OK;
    if (allFolders) {
        SqliteStatement inFolder(old.handle(), "SELECT name, claim, station, size, awayCount, awaySince FROM "
                                               "claims WHERE folder = ?1");
        for (std::size_t i = 0; i < folders.size() && code == SQLITE_OK; ++i) {
            inFolder.bind(1, folders[i]);
            code = copy(inFolder, &folders[i]);
            inFolder.reset();
        }
    } else {
        SqliteStatement all(old.handle(),
                            "SELECT folder, name, claim, station, size, awayCount, awaySince FROM "
                            "claims");
        code = copy(all, nullptr);
    }
    SqliteStatement grow(db_.handle(), "INSERT INTO folders (folder, claims, added) VALUES (?1, ?2, 0) ON "
                                       "CONFLICT (folder) DO UPDATE SET claims = claims + excluded.claims");
    for (auto it = counts.begin(); it != counts.end() && code == SQLITE_OK; ++it) {
        grow.bind(1, it->first).bind(2, it->second);
        code = grow.step() == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_.handle());
        grow.reset();
    }
    return code;
}
