#include "ReceiveTool/WritersDatabase.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string WritersDatabase::realPathOf(int fd) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    // readlink adds no NUL, and a result that fills the buffer may be cut short. Descriptors that
    // aren't files read as "pipe:[…]" or the like, without a leading slash.
    if (length <= 0 || std::size_t(length) >= sizeof path || path[0] != '/')
        return {};
    return std::string(path, std::size_t(length));
}

namespace {

// A path as an SQLite URI takes it: every byte but the plainest percent-encoded.
std::string uriPath(const std::string &path) {
    // "a b?" becomes "a%20b%3F"; a bare "?" would start the URI's parameters.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
            c == '.' || c == '-' || c == '_') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

int WritersDatabase::open(int folderFd, mode_t mode, bool create, bool readOnly) {
    close();
    systemError_ = 0;
    struct stat st {};
    if (::fstatat(folderFd, fileName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        systemError_ = errno;
        if (errno != ENOENT || !create)
            return SQLITE_CANTOPEN;
        // Made here, so its bits are the station folder's whatever the umask; SQLite gives its journal
        // the same.
        Fd made(::openat(folderFd, fileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // fchmod sets the bits that the umask could have held back, and fstat fills `st`, which
        // the check after opening compares with.
        if (!made.valid() || ::fchmod(made.get(), mode & 0666) != 0 || ::fstat(made.get(), &st) != 0) {
            systemError_ = errno;
            return SQLITE_CANTOPEN;
        }
    } else if (!S_ISREG(st.st_mode)) {
        systemError_ = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
        return SQLITE_NOTADB;
    }
    // SQLite opens by path: the folder's real path, checked to be the folder held open before and after,
    // and no link anywhere on it (SQLITE_OPEN_NOFOLLOW refuses one).
    const std::string folder = realPathOf(folderFd);
    struct stat held {};
    struct stat there {};
    // A folder that was moved or removed fails here, since its path no longer leads to the held
    // descriptor's inode.
    if (folder.empty() || ::fstat(folderFd, &held) != 0 || ::lstat(folder.c_str(), &there) != 0 ||
        !sameFile(held, there)) {
        systemError_ = ENOENT;
        return SQLITE_CANTOPEN;
    }
    const std::string path = folder + '/' + fileName;
    // immutable=1 makes SQLite read without locks or change detection. It needs the URI form, so
    // only that path is encoded.
    const std::string uri = readOnly ? "file:" + uriPath(path) + "?immutable=1" : path;
    const int flags = (readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    int code = sqlite3_open_v2(uri.c_str(), &db_, flags, nullptr);
    struct stat opened {};
    if (code == SQLITE_OK &&
        (::fstatat(folderFd, fileName, &opened, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(opened, st) ||
         ::fstat(folderFd, &held) != 0 || ::lstat(folder.c_str(), &there) != 0 || !sameFile(held, there)))
        code = SQLITE_CANTOPEN;
    if (code != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. Its error number has to
        // be read before close() frees it.
        systemError_ = db_ ? sqlite3_system_errno(db_) : 0;
        close();
        return code;
    }
    sqlite3_extended_result_codes(db_, 0);
    sqlite3_busy_timeout(db_, kBusyMilliseconds);
    // Nothing a file could hold runs code or reaches another file.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Defensive mode refuses SQL that could corrupt the file, such as direct writes to shadow
    // tables; the limit of 0 makes ATTACH fail.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
    if (readOnly)
        return exec("PRAGMA cell_size_check=ON; PRAGMA query_only=ON;");
    // A negative cache size counts KiB, so -8192 is 8 MiB. The read-only branch leaves the journal
    // settings out, as it writes nothing.
    code = exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA cell_size_check=ON; "
                "PRAGMA mmap_size=0; PRAGMA cache_size=-8192;");
    return code;
}

void WritersDatabase::close() {
    // Statements not yet finalized keep the closed connection alive inside SQLite until they are.
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

int WritersDatabase::exec(const char *sql) {
    if (!db_)
        return SQLITE_MISUSE;
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        systemError_ = sqlite3_system_errno(db_);
    return code;
}
