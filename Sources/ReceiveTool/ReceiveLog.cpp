/*
 * Appends one timed line to a log below the home folder, making the folder when needed. The log is
 * opened anew for each line and nothing is kept between calls, so receives in separate processes
 * can share it. A folder or log that can't be opened ends the call silently.
 */
#include "ReceiveTool/ReceiveLog.h"

#include "Copy/Fd.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool makeFolder(const std::string &path) {
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

} // namespace

std::string ReceiveLog::folder() {
    const char *home = std::getenv("HOME");
    // A relative HOME would put the log wherever the process happens to stand, so it counts as
    // none.
    if (!home || home[0] != '/')
        return std::string();
    std::string path = home;
    for (const char *part : {"/Library", "/Logs", "/Quor"}) {
        path += part;
        if (!makeFolder(path))
            return std::string();
    }
    return path;
}

void ReceiveLog::lineFor(const std::string &station, const std::string &words) {
    const std::string logs = folder();
    if (logs.empty())
        return;
    Fd dir(::open(logs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return;
    struct stat st {};
    // Above 5000000 bytes the log is renamed over any earlier receive-push-1.log, so at most these
    // two remain; the open below then creates a fresh one.
    if (::fstatat(dir.get(), "receive-push.log", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_size > kLargest)
        ::renameat(dir.get(), "receive-push.log", dir.get(), "receive-push-1.log");
    // O_NONBLOCK: a pipe planted under the log's name is refused, not waited on.
    Fd log(::openat(dir.get(), "receive-push.log",
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    // Asks the opened file itself, since the name may have changed hands since the look above.
    if (!log.valid() || ::fstat(log.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    struct tm utc {};
    ::gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    const std::string text = std::string(stamp) + ' ' + station + ' ' + words + '\n';
    // One write: lines of receives running at once never interleave.
    (void)!::write(log.get(), text.data(), text.size());
}
