// Writing the record of who placed what: one transaction a receive, and the looks over a folder that
// forget the claims of photos known gone.
#include "ReceiveTool/WritersRecord.h"

#include "ReceiveTool/WritersRecordStatements.h"

#include "Copy/ArchiveNameList.h"

#include <cerrno>
#include <ctime>
#include <vector>

#include <fcntl.h>

using namespace std::string_literals;

namespace {

std::function<std::int64_t()> clockForTests;
bool lookAlways = false;

std::int64_t nowSeconds() {
    return clockForTests ? clockForTests() : std::int64_t(std::time(nullptr));
}

std::string joined(const std::string &folder, const std::string &name) {
    return folder.empty() ? name : folder + '/' + name;
}

const char *const kSchema =
    "CREATE TABLE claims (folder BLOB NOT NULL, name BLOB NOT NULL, claim BLOB NOT NULL, station BLOB NOT "
    "NULL, size INTEGER, claimedAt INTEGER NOT NULL, awayCount INTEGER NOT NULL, awaySince INTEGER NOT NULL, "
    "folded BLOB, PRIMARY KEY (folder, name, claim)) WITHOUT ROWID;"
    "CREATE INDEX claimsByFolded ON claims (folded) WHERE folded IS NOT NULL;"
    "CREATE TABLE folders (folder BLOB PRIMARY KEY, claims INTEGER NOT NULL, added INTEGER NOT NULL) "
    "WITHOUT ROWID;"
    "CREATE TABLE facts (name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;";

} // namespace

void WritersRecord::setNowForTests(std::function<std::int64_t()> now) {
    clockForTests = std::move(now);
}

void WritersRecord::setLookAlwaysForTests(bool always) {
    lookAlways = always;
}

int WritersRecord::createSchema() {
    const std::string sql = kSchema + "PRAGMA application_id = "s + std::to_string(kApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(kVersion) + ";";
    int code = db_.exec(sql.c_str());
    if (code == SQLITE_OK) {
        const std::string fact = "INSERT INTO facts (name, value) VALUES ('pastUnknown', " +
                                 std::to_string(pastUnknown_ ? 1 : 0) + ")";
        code = db_.exec(fact.c_str());
    }
    return code;
}

// The database open, made where there was none (`made`: its schema is still to be written, in the
// transaction that begins the record). An SQLite result code.
int WritersRecord::ensureOpen(int receivingFd, mode_t mode, bool &made) {
    made = false;
    if (db_.isOpen())
        return SQLITE_OK;
    if (!receiving_.valid() || receiving_.get() != receivingFd)
        receiving_ = Fd(::fcntl(receivingFd, F_DUPFD_CLOEXEC, 0));
    const int code = db_.open(receiving_.get(), mode, true);
    if (code != SQLITE_OK)
        return code;
    SqliteStatement tables(db_.handle(), "SELECT count(*) FROM sqlite_schema");
    const int step = tables.step();
    if (step != SQLITE_ROW)
        return step;
    made = tables.integer(0) == 0;
    return SQLITE_OK;
}

int WritersRecord::save(int receivingFd, mode_t mode, const StandingAt &standingAt) {
    if (broken_)
        return EIO;
    bool made = false;
    int code = ensureOpen(receivingFd, mode, made);
    // Within a reading held since the look-ups, the first write takes the database for writing.
    if (code == SQLITE_OK && sqlite3_get_autocommit(db_.handle()) != 0)
        code = db_.exec("BEGIN IMMEDIATE");
    if (code != SQLITE_OK) {
        const int error = errorOf(code, db_.systemError());
        if (WritersDatabase::damaged(code))
            failed(code);
        return error;
    }
    if (made)
        code = createSchema();
    if (code == SQLITE_OK && !statements_) {
        statements_ = std::make_unique<Statements>(db_.handle());
        code = statements_->valid() ? SQLITE_OK : sqlite3_errcode(db_.handle());
    }
    if (code == SQLITE_OK)
        code = writeNotes(standingAt);
    if (code == SQLITE_OK)
        code = db_.exec("COMMIT");
    if (code != SQLITE_OK) {
        const int error = errorOf(code, db_.systemError());
        db_.exec("ROLLBACK");
        if (WritersDatabase::damaged(code))
            failed(code);
        if (made)
            statements_.reset();
        return error;
    }
    notes_.clear();
    notedPaths_.clear();
    missing_ = false;
    return 0;
}

// Each claim noted, then each folder that gained as many claims as it held looked over. An SQLite code.
int WritersRecord::writeNotes(const StandingAt &standingAt) {
    const std::int64_t now = nowSeconds();
    std::map<std::string, std::int64_t> gained;
    SqliteStatement &upsert = statements_->upsert;
    for (const auto &[key, note] : notes_) {
        const std::size_t slash = key.first.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : key.first.substr(0, slash);
        const std::string name = slash == std::string::npos ? key.first : key.first.substr(slash + 1);
        const std::string folded = ArchiveNames::foldKey(key.first);
        upsert.bind(1, folder).bind(2, name).bind(3, key.second).bind(4, note.station).bind(5, note.size);
        upsert.bind(6, now).bind(7, std::int64_t(0)).bind(8, std::int64_t(0));
        if (folded != key.first)
            upsert.bind(9, folded);
        const int code = upsert.step();
        upsert.reset();
        if (code != SQLITE_DONE)
            return code;
        ++gained[folder];
    }
    SqliteStatement &grow = statements_->grow;
    for (const auto &[folder, count] : gained) {
        grow.bind(1, folder).bind(2, count);
        int code = grow.step();
        const std::int64_t claims = code == SQLITE_ROW ? grow.integer(0) : 0;
        const std::int64_t added = code == SQLITE_ROW ? grow.integer(1) : 0;
        while (code == SQLITE_ROW)
            code = grow.step();
        grow.reset();
        if (code != SQLITE_DONE)
            return code;
        // Doubled since the last look (and more than a few): looked over, so a look costs what was added.
        if (lookAlways || (added >= std::int64_t(kLookFrom) && added >= claims - added)) {
            std::uint64_t kept = 0;
            if ((code = lookOver(folder, standingAt, kept)) != SQLITE_OK)
                return code;
        }
    }
    return SQLITE_OK;
}

// A claim whose file does not stand where it was claimed (or not of its size) is kept as away, counted
// once a look, and forgotten only once it was away at kAwayCompactions looks and for kAwaySeconds: a
// folder moved out for a while and back, or renamed and renamed back, keeps its claims. What this
// receive noted is not looked at: its files are still on their way.
int WritersRecord::lookOver(const std::string &folder, const StandingAt &standingAt, std::uint64_t &kept) {
    struct Change {
        std::string name, claim;
        std::optional<std::pair<std::int64_t, std::int64_t>> away; // nothing: forgotten
    };
    const std::int64_t now = nowSeconds();
    std::vector<Change> changes;
    SqliteStatement &inFolder = statements_->inFolder;
    inFolder.bind(1, folder);
    int code = SQLITE_ROW;
    kept = 0;
    while ((code = inFolder.step()) == SQLITE_ROW) {
        ++kept;
        const std::string name = inFolder.blob(0);
        const std::string claim = inFolder.blob(1);
        const std::string path = joined(folder, name);
        if (notes_.count({path, claim}) != 0)
            continue;
        const std::optional<std::uint64_t> size =
            inFolder.isNull(2) ? std::nullopt : std::optional<std::uint64_t>(inFolder.integer(2));
        const std::int64_t count = inFolder.integer(3);
        const std::int64_t since = inFolder.integer(4);
        const std::optional<Standing> standing = standingAt ? standingAt(path) : std::nullopt;
        if (standing && (!size || *size == standing->size)) {
            if (count != 0)
                changes.push_back({name, claim, std::pair<std::int64_t, std::int64_t>(0, 0)});
            continue;
        }
        const std::int64_t further = count + 1;
        const std::int64_t from = count == 0 ? now : since;
        if (further >= std::int64_t(kAwayCompactions) && now - from >= kAwaySeconds) {
            changes.push_back({name, claim, std::nullopt});
            --kept;
        } else {
            changes.push_back(
                {name, claim, std::pair(std::min<std::int64_t>(further, kAwayCompactions), from)});
        }
    }
    inFolder.reset();
    if (code != SQLITE_DONE)
        return code;
    for (const Change &change : changes) {
        SqliteStatement &statement = change.away ? statements_->away : statements_->forget;
        statement.bind(1, folder).bind(2, change.name).bind(3, change.claim);
        if (change.away)
            statement.bind(4, change.away->first).bind(5, change.away->second);
        code = statement.step();
        statement.reset();
        if (code != SQLITE_DONE)
            return code;
    }
    SqliteStatement &looked = statements_->looked;
    looked.bind(1, folder).bind(2, std::int64_t(kept));
    code = looked.step();
    looked.reset();
    return code == SQLITE_DONE ? SQLITE_OK : code;
}
