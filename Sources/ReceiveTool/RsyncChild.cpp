/*
 * Runs rsync as a child in its own process group, passes stop signals on to that group, and turns
 * the way it ended into one status. The signal handler and the waiting code share two file-wide
 * variables, so one transfer at a time can be followed. Whether an option is known is asked by a
 * separate, time-limited run that leaves those variables alone. Ignoring stops belongs after the
 * transfer, as it replaces the forwarding handlers.
 */
#include "ReceiveTool/RsyncChild.h"

#include "Copy/Fd.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t childGroup = 0;
volatile sig_atomic_t forwarded = 0;

void forward(int signal) {
    forwarded = signal;
    // Zero means no child yet; kill with 0 would reach the receive's own group instead.
    if (childGroup > 0)
        ::kill(-pid_t(childGroup), signal);
}

constexpr int kForwarded[] = {SIGHUP, SIGINT, SIGTERM};

pid_t spawn(const std::string &path, const std::vector<std::string> &arguments, int outFd,
            int workingFolderFd) {
    // Built before the fork: with other threads about, the child can't safely allocate memory
    // until it execs.
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // A group of its own, so that a signal reaches rsync's own children too; ended with the receive.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before the death signal was set, and then none would come.
    if (::getppid() != parent)
        ::_exit(129);
    for (const int signal : kForwarded)
        ::signal(signal, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    if (outFd >= 0) {
        ::dup2(outFd, STDOUT_FILENO);
        ::close(outFd);
    }
    // A relative destination would otherwise be received into the wrong folder.
    if (workingFolderFd >= 0 && ::fchdir(workingFolderFd) != 0) {
        const char text[] = "kestrune receive helper: the folder for files being received can't be opened\n";
        (void)!::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(127);
    }
    ::execv(path.c_str(), argv.data());
    const char text[] = "kestrune receive helper: rsync can't be started on the Backup Station\n";
    (void)!::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(127);
}

} // namespace

RsyncChild::End RsyncChild::run(const std::string &path, const std::vector<std::string> &arguments,
                                int workingFolderFd) {
    struct sigaction action {};
    action.sa_handler = forward;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the wait below wakes for each signal.
    for (const int signal : kForwarded)
        ::sigaction(signal, &action, nullptr);
    const pid_t pid = spawn(path, arguments, -1, workingFolderFd);
    End end;
    if (pid < 0) {
        std::fprintf(stderr, "kestrune receive helper: rsync can't be started on the Backup Station\n");
        end.status = 1;
        return end;
    }
    // The child may not have made its group yet; doing it here too closes the gap.
    ::setpgid(pid, pid);
    // A signal that came before this line was only recorded, so it is sent on now.
    childGroup = pid;
    if (forwarded)
        ::kill(-pid, forwarded);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = 0;
            break;
        }
    }
    // Once reaped, the number may be reused; a late signal must not go to another group.
    childGroup = 0;
    if (WIFSIGNALED(status)) {
        end.killed = true;
        end.status = 128 + WTERMSIG(status);
    } else {
        end.status = WEXITSTATUS(status);
    }
    // A forwarded signal outranks rsync's own exit status: SIGTERM (15) gives 143, yet `killed`
    // stays false if rsync exited by itself.
    if (forwarded)
        end.status = 128 + forwarded;
    return end;
}

bool RsyncChild::knowsOption(const std::string &path, const std::string &option) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<char *> argv{const_cast<char *>("rsync"), const_cast<char *>("--help"), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (devNull >= 0)
        ::close(devNull);
    Fd out(pipeFds[0]);
    if (pid < 0)
        return false;
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[8192];
    for (;;) {
        // One deadline for the whole answer: after 4 seconds of output, poll gets the remaining 6.
        // On timeout the child is killed, and the text read so far is still searched.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{out.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) {
            if (errno == EINTR && left.count() > 0)
                continue;
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t got = ::read(out.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || text.size() > (1u << 20))
            break;
        text.append(buffer, std::size_t(got));
    }
    // Closed before the wait, or a child still writing into a full pipe would never end.
    out.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return text.find(option) != std::string::npos;
}

void RsyncChild::ignoreStops() {
    for (const int signal : kForwarded)
        ::signal(signal, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
}
