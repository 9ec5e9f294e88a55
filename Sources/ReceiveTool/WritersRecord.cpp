/*
 * Opens the claims database, judges whether it can be used, and answers which station placed given
 * bytes at a path. A load comes first: it clears the old state, has the file opened and vetted,
 * and prepares the statements that later look-ups share. Look-ups ask the notes held in memory
 * before the database, and noting a claim touches memory only. A look-up that fails marks the
 * record broken even though it is const, so an empty answer means "no claim" only while the record
 * is not broken.
 */
#include "ReceiveTool/WritersRecord.h"

#include "ReceiveTool/WritersRecordFormat.h"
#include "ReceiveTool/WritersRecordOldForms.h"
#include "ReceiveTool/WritersRecordStatements.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace WritersRecordFormat;

namespace {

// The folder a path's claims are kept under, and its name there.
std::pair<std::string, std::string> splitPath(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    // A path without a slash belongs to the folder "", while "a/b/c.jpg" splits into "a/b" and
    // "c.jpg".
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// A database of a few megabytes is checked whole when opened; a larger one by what its statements meet.
constexpr std::int64_t kCheckedWholeUpTo = 1024;

} // namespace

WritersRecord::WritersRecord() = default;
WritersRecord::~WritersRecord() {
    close();
}

void WritersRecord::close() {
    // The prepared statements go before the connection, since SQLite can't fully close a
    // connection that still has statements alive. Notes not yet saved stay in memory.
    statements_.reset();
    db_.close();
}

void WritersRecord::beginReads() {
    // Autocommit is on only while no transaction is open, and SQLite refuses a BEGIN inside
    // another.
    if (db_.isOpen() && !broken_ && sqlite3_get_autocommit(db_.handle()) != 0)
        db_.exec("BEGIN");
}

void WritersRecord::endReads() {
    // Only a reading is open here: a save writes and ends its own transaction.
    if (db_.isOpen() && sqlite3_get_autocommit(db_.handle()) == 0)
        db_.exec("ROLLBACK");
}

std::string WritersRecord::claimKey(const std::string &claim) {
    // A stamp or other claim that is no hash is kept as its own text.
    if (!isHash(claim))
        return claim;
    std::string bytes(kHashLength / 2, '\0');
    // Right for 0-9 and lower-case a-f only, so isHash must let nothing else through: 'A' would
    // give -22. The pair "a7" becomes (10 << 4) | 7, the byte 167.
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((nibble(claim[2 * i]) << 4) | nibble(claim[2 * i + 1]));
    return bytes;
}

// No regular file, a link, or gone: bytes no receive wrote there. Refused access or a failing disk: bytes
// that may be right but can't be had.
WritersRecord::Fault WritersRecord::faultOf(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EIO:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
    case EROFS:
        return Fault::unreadable;
    default:
        return Fault::bytes;
    }
}

void WritersRecord::markBroken(Fault fault, int error) const {
    // The first fault stands until reset, so a failure that follows from it can't hide the cause:
    // a damaged file that later also reports busy stays Fault::bytes.
    if (!broken_) {
        fault_ = fault;
        faultError_ = error;
    }
    broken_ = true;
}

void WritersRecord::failed(int code) const {
    if (WritersDatabase::damaged(code))
        markBroken(Fault::bytes, EINVAL);
    else
        markBroken(Fault::unreadable, errorOf(code, db_.systemError()));
}

int WritersRecord::errorOf(int code, int systemError) {
    // The low byte is the primary code, so an extended one is judged by its family:
    // SQLITE_IOERR_READ, 266, gives 10, SQLITE_IOERR, and ends as the system's errno or EIO.
    switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return 0;
    case SQLITE_FULL:
        return ENOSPC;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return EBUSY;
    case SQLITE_NOMEM:
        return ENOMEM;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return systemError != 0 ? systemError : EACCES;
    default:
        return systemError != 0 ? systemError : EIO;
    }
}

// Drops unsaved notes too. The folder descriptor and mode are left alone, so load and
// beginFromDamaged set them right afterwards.
void WritersRecord::reset() {
    close();
    notes_.clear();
    notedPaths_.clear();
    broken_ = false;
    fault_ = Fault::none;
    faultError_ = 0;
    missing_ = false;
    pastUnknown_ = false;
    carriedInto_.clear();
    carriedDamaged_ = false;
    strayKeptIn_.clear();
}

bool WritersRecord::load(int receivingFd, mode_t mode) {
    reset();
    // A duplicate of its own, so the record does not depend on how long the caller keeps its
    // descriptor open.
    receiving_ = Fd(::fcntl(receivingFd, F_DUPFD_CLOEXEC, 0));
    mode_ = mode;
    // Before the open, because SQLite may reach for the companion names as soon as it uses the
    // database.
    keepStrays(receivingFd, mode);
    const int code = db_.open(receiving_.get(), mode_, false);
    // Only a file that is truly absent counts as none; every other failure to open leaves the
    // record broken.
    const bool none = code == SQLITE_CANTOPEN && db_.systemError() == ENOENT;
    if (!none && code != SQLITE_OK) {
        if (WritersDatabase::damaged(code))
            markBroken(Fault::bytes, db_.systemError() != 0 ? db_.systemError() : EINVAL);
        else
            markBroken(faultOf(db_.systemError()), errorOf(code, db_.systemError()));
        close();
        return false;
    }
    if (none || !checkOpened()) {
        close();
        if (broken_)
            return false;
        // No database yet, or one made and never written: a record of an earlier form is carried over.
        missing_ = true;
        return carryOver(receivingFd, mode);
    }
    // Carried over by a receive killed before it kept the earlier files aside.
    struct stat earlier {};
    // An index still beside a good database was already carried over, so it is only moved. A
    // failed move does not fail the load, and the next load tries again while the index stands.
    if (::fstatat(receivingFd, WritersRecordOldForms::kIndexName, &earlier, AT_SYMLINK_NOFOLLOW) == 0)
        keepAsideEarlier(receivingFd, mode, false);
    return true;
}

// Whose file it is, of which form, whole, and what it says of itself; false, and not broken, for a file
// that holds no record yet.
bool WritersRecord::checkOpened() {
    SqliteStatement header(db_.handle(), "SELECT (SELECT application_id FROM pragma_application_id), "
                                         "(SELECT user_version FROM pragma_user_version), "
                                         "(SELECT page_count FROM pragma_page_count), "
                                         "(SELECT count(*) FROM sqlite_schema)");
    int code = header.step();
    // This SELECT yields exactly one row on a sound file, so ending without one is treated as
    // damage.
    if (code != SQLITE_ROW) {
        failed(code == SQLITE_DONE ? SQLITE_CORRUPT : code);
        return false;
    }
    const std::int64_t id = header.integer(0);
    const std::int64_t version = header.integer(1);
    const std::int64_t pages = header.integer(2);
    const std::int64_t tables = header.integer(3);
    header.reset();
    // All three must be zero. A file with tables but no application id is another program's and
    // falls to the next check.
    if (id == 0 && version == 0 && tables == 0) {
        // Made, and killed before its first transaction counted.
        return false;
    }
    if (id != kApplicationId) {
        markBroken(Fault::bytes, EINVAL);
        return false;
    }
    if (version > kVersion) {
        markBroken(Fault::later, EINVAL);
        return false;
    }
    // With SQLite's default pages of 4096 bytes, 1024 pages are 4 MiB.
    if (pages <= kCheckedWholeUpTo) {
        SqliteStatement check(db_.handle(), "PRAGMA quick_check(1)");
        code = check.step();
        // quick_check answers a single "ok" when it finds nothing. Any other row describes a
        // problem, and is passed on as SQLITE_CORRUPT so that it counts as wrong bytes.
        if (code != SQLITE_ROW || check.blob(0) != "ok") {
            failed(code == SQLITE_ROW ? SQLITE_CORRUPT : code);
            return false;
        }
    }
    // Set only once the file has passed the checks above, as look-ups take a null statements_ to
    // mean there is no database to ask.
    statements_ = std::make_unique<Statements>(db_.handle());
    if (!statements_->valid()) {
        failed(sqlite3_errcode(db_.handle()));
        return false;
    }
    SqliteStatement facts(db_.handle(), "SELECT value FROM facts WHERE name = 'pastUnknown'");
    code = facts.step();
    if (code != SQLITE_ROW && code != SQLITE_DONE) {
        failed(code);
        return false;
    }
    pastUnknown_ = code == SQLITE_ROW && facts.integer(0) != 0;
    return true;
}

void WritersRecord::begin(bool pastUnknown) {
    missing_ = true;
    pastUnknown_ = pastUnknown;
}

std::string WritersRecord::latest(const std::string &path, const std::string &claim,
                                  std::optional<std::uint64_t> size) const {
    // A note under this key settles the answer even when its size differs: noted with 500 bytes
    // and asked for 600, the result is empty and the database is not consulted.
    const std::string key = claimKey(claim);
    // What was noted since the read is later than every claim read.
    if (const auto it = notes_.find({path, key}); it != notes_.end())
        return !size || it->second.size == size ? it->second.station : std::string();
    if (broken_ || !statements_)
        return {};
    const auto [folder, name] = splitPath(path);
    SqliteStatement &find = statements_->find;
    find.bind(1, folder).bind(2, name).bind(3, key);
    const int code = find.step();
    std::string station;
    // A claim stored without a size can't match when a size is asked for.
    if (code == SQLITE_ROW && (!size || (!find.isNull(1) && std::uint64_t(find.integer(1)) == *size)))
        station = find.blob(0);
    // The statement is shared, so it must be reset before the next look-up can bind to it; the
    // station has been copied out by then.
    find.reset();
    if (code != SQLITE_ROW && code != SQLITE_DONE)
        failed(code);
    return station;
}

std::string WritersRecord::writerOf(const std::string &path, const std::string &hash) const {
    return latest(path, hash);
}

std::string WritersRecord::writerOf(const std::string &path, const std::string &hash,
                                    const Standing &standing) const {
    std::string writer = latest(path, hash);
    if (!writer.empty() || broken_)
        return writer;
    // A time stamp says less than a hash, so it is tried only when no hash claim answers, and the
    // size must agree as well.
    return latest(path, stampClaim(standing.mtimeSeconds, standing.mtimeNanoseconds), standing.size);
}

bool WritersRecord::readFor(const std::string &path) const {
    // The answer is dropped; what matters is that a failing read marks the record broken.
    mentions(path);
    return !broken_;
}

bool WritersRecord::mentions(const std::string &path) const {
    // A record that can't be read mentions every path: nothing is taken for unclaimed.
    if (broken_)
        return true;
    if (notedPaths_.count(path) != 0)
        return true;
    if (!statements_)
        return false;
    const auto [folder, name] = splitPath(path);
    SqliteStatement &mentions = statements_->mentions;
    mentions.bind(1, folder).bind(2, name);
    const int code = mentions.step();
    mentions.reset();
    if (code != SQLITE_ROW && code != SQLITE_DONE)
        failed(code);
    // A failed step also answers true, in line with the rule for a broken record above.
    return code != SQLITE_DONE;
}

void WritersRecord::note(const std::string &path, const std::string &station, const std::string &hash,
                         std::optional<std::uint64_t> size) {
    // Noting the same path and hash again replaces the earlier station, so the latest one counts.
    notes_[{path, claimKey(hash)}] = Note{station, size};
    notedPaths_.insert(path);
}

void WritersRecord::noteCarried(const std::string &path, const std::string &station,
                                const Standing &standing) {
    // writerOf builds its key from the same stampClaim, so the two must change together or carried
    // claims are no longer found.
    notes_[{path, stampClaim(standing.mtimeSeconds, standing.mtimeNanoseconds)}] =
        Note{station, standing.size};
    notedPaths_.insert(path);
}

std::uint64_t WritersRecord::stepsTaken() const {
    std::uint64_t steps = 0;
    // Counts the shared statements only; those checkOpened makes for itself are left out, and
    // after close the sum is 0.
    if (statements_)
        statements_->forEach([&](const SqliteStatement &statement) { steps += statement.steps(); });
    return steps;
}

std::uint64_t WritersRecord::fullScanSteps() const {
    std::uint64_t steps = 0;
    if (statements_)
        statements_->forEach([&](const SqliteStatement &statement) { steps += statement.fullScanSteps(); });
    return steps;
}
