#include "ReceiveTool/KilledReceives.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/BeneathRoot.h"
#include "Copy/Fd.h"
#include "ReceiveTool/FolderRemoval.h"
#include "ReceiveTool/ReceiveLog.h"

#include <cerrno>
#include <csignal>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads a small regular file below `dirFd` (never a link, a pipe or a device); "" when it can't.
std::string readSmall(int dirFd, const std::string &name, std::size_t most = 4096) {
    Fd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    // Files of /proc tell no size: read up to the most, and refuse what is longer.
    std::string bytes(most + 1, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::string();
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    if (done > most)
        return std::string();
    bytes.resize(done);
    return bytes;
}

std::string firstLine(const std::string &text) {
    return text.substr(0, text.find('\n'));
}

const std::string &bootId() {
    static const std::string id = [] {
        Fd proc(::open("/proc/sys/kernel/random", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return proc.valid() ? firstLine(readSmall(proc.get(), "boot_id")) : std::string();
    }();
    return id;
}

// The state letter and the start time of /proc/<pid>/stat; false when it can't be read.
bool procStat(pid_t pid, char &state, std::string &start) {
    Fd proc(::open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc.valid())
        return false;
    const std::string stat = readSmall(proc.get(), "stat");
    // The command name may hold anything, blanks and parentheses included: the fields follow the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < stat.size() && fields.size() < 20) {
        const std::size_t blank = stat.find(' ', at);
        fields.push_back(stat.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
        if (blank == std::string::npos)
            break;
        at = blank + 1;
    }
    // Field 3 is the state, field 22 the start time; here they are the first and the twentieth.
    if (fields.size() < 20 || fields[0].empty())
        return false;
    state = fields[0][0];
    start = fields[19];
    return true;
}

bool processNumber(const std::string &name, pid_t &pid) {
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
        return false;
    pid = pid_t(std::stol(name));
    return pid > 0;
}

} // namespace

std::string KilledReceives::processIdentity(pid_t pid) {
    char state = 0;
    std::string start;
    if (bootId().empty() || !procStat(pid, state, start))
        return std::string();
    return bootId() + ' ' + start;
}

bool KilledReceives::running(pid_t pid, const std::string &identity) {
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    char state = 0;
    std::string start;
    if (!procStat(pid, state, start))
        // There, but hidden from this account: it runs, as far as can be told.
        return true;
    // A process that ended but was not reaped yet (a zombie) runs no more.
    if (state == 'Z' || state == 'X')
        return false;
    // The number taken by a later process (also after a restart of the computer). What is no identity
    // of ours (a note an earlier helper wrote) tells nothing.
    const std::size_t blank = identity.find(' ');
    if (blank == std::string::npos || blank + 1 >= identity.size() ||
        identity.find_first_not_of("0123456789", blank + 1) != std::string::npos)
        return true;
    return identity == bootId() + ' ' + start;
}

std::string KilledReceives::note(const std::string &station, const std::string &stationFolder,
                                 const std::string &identity) {
    const std::string logs = ReceiveLog::folder();
    if (logs.empty())
        return std::string();
    const std::string notes = logs + "/receive-push.running";
    if (::mkdir(notes.c_str(), 0755) != 0 && errno != EEXIST)
        return std::string();
    Fd folder(::open(notes.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        return std::string();
    const std::string name = std::to_string(::getpid());
    Fd out(::openat(folder.get(), name.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat st {};
    if (!out.valid() || ::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    const std::string text = station + '\n' + stationFolder + '\n' + identity + '\n';
    if (::write(out.get(), text.data(), text.size()) != ssize_t(text.size()))
        return std::string();
    return notes + '/' + name;
}

void KilledReceives::unnote(const std::string &notePath) {
    if (!notePath.empty())
        ::unlink(notePath.c_str());
}

void KilledReceives::endKilled(pid_t self) {
    const std::string logs = ReceiveLog::folder();
    if (logs.empty())
        return;
    Fd notes(
        ::open((logs + "/receive-push.running").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!notes.valid())
        return;
    const int listed = ::openat(notes.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    std::vector<std::pair<pid_t, std::string>> gone;
    while (const dirent *entry = ::readdir(dir)) {
        pid_t pid = 0;
        if (processNumber(entry->d_name, pid) && pid != self)
            gone.emplace_back(pid, entry->d_name);
    }
    ::closedir(dir);
    for (const auto &[pid, name] : gone) {
        const std::string text = readSmall(notes.get(), name, 16384);
        // Its station, its station folder, its process.
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size() && lines.size() < 3;) {
            const std::size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        lines.resize(3);
        if (running(pid, lines[2]))
            continue;
        if (!lines[1].empty() && lines[1][0] == '/') {
            Fd station(::open(lines[1].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            Fd receiving(station.valid()
                             ? BeneathRoot::open(station.get(), ArchiveBookkeeping::receivingFolderName,
                                                 O_RDONLY | O_DIRECTORY)
                             : -1);
            if (receiving.valid())
                sweep(receiving.get(), self);
        }
        if (!lines[0].empty() && lines[0].find_first_of("\r\n\t/") == std::string::npos)
            ReceiveLog::lineFor(lines[0], "finish exit=killed");
        ::unlinkat(notes.get(), name.c_str(), 0);
    }
}

void KilledReceives::sweep(int receivingFd, pid_t self) {
    const int listed = ::openat(receivingFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    std::vector<std::pair<pid_t, std::string>> found;
    while (const dirent *entry = ::readdir(dir)) {
        pid_t pid = 0;
        if (processNumber(entry->d_name, pid) && pid != self)
            found.emplace_back(pid, entry->d_name);
    }
    ::closedir(dir);
    for (const auto &[pid, name] : found) {
        Fd folder(::openat(receivingFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const std::string identity =
            folder.valid() ? firstLine(readSmall(folder.get(), processFileName)) : "";
        // The folder whose record was read goes, through what was opened: never whatever came under its
        // name since.
        if (folder.valid() && !running(pid, identity))
            FolderRemoval::removeOpenedFolder(receivingFd, name, folder.get());
    }
}
