/*
 * Splits signal handling into two halves joined by a pipe: the handler fills a fixed-size record
 * and writes it, and a socket notifier on the read end wakes readPending() in the event loop,
 * where Qt code may run. The pipe ends and the previous actions live at file level because a
 * signal handler gets no object pointer. The constructor opens the pipe before it installs the
 * handlers, and the destructor undoes both in reverse.
 */
#include "App/QuitSignalWatcher.h"

#include "QuorLog/Log.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What the handler hands to the main thread; small enough for one atomic pipe write.
struct RawQuitSignal {
    int signalNumber;
    int hasSender;
    pid_t senderPid;
    char senderName[32];
};
static_assert(sizeof(RawQuitSignal) < PIPE_BUF);

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// -1 means that no watcher is active; the constructor tests the read end and the handler the write
// end.
int pipeFds[2] = {-1, -1};
struct sigaction previousActions[3];

// Async-signal-safe: only open, read, close and write.
extern "C" void onQuitSignal(int signalNumber, siginfo_t *info, void *) {
    // The calls below may change errno while the interrupted code is about to test it, so it is
    // put back on the way out.
    const int savedErrno = errno;
    RawQuitSignal raw;
    // Zeroing leaves hasSender at 0 and keeps the name terminated, as at most 31 of its 32 bytes
    // are read.
    std::memset(&raw, 0, sizeof raw);
    raw.signalNumber = signalNumber;
    // Codes of 0 and below are signals that a process sent; above are the kernel's own.
    if (info != nullptr && info->si_code <= 0 && info->si_pid > 0) {
        raw.hasSender = 1;
        raw.senderPid = info->si_pid;
        char path[40] = "/proc/";
        char digits[16];
        int count = 0;
        // The digits come out lowest first and are copied back in reverse: 4711 is stored as 1, 1,
        // 7, 4 and becomes "/proc/4711/comm".
        for (pid_t pid = info->si_pid; pid > 0 && count < 15; pid /= 10)
            digits[count++] = char('0' + pid % 10);
        int at = 6;
        while (count > 0)
            path[at++] = digits[--count];
        const char suffix[] = "/comm";
        // sizeof counts the closing zero, so this loop also terminates the path.
        for (unsigned i = 0; i < sizeof suffix; ++i)
            path[at++] = suffix[i];
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const ssize_t n = ::read(fd, raw.senderName, sizeof raw.senderName - 1);
            if (n < 0)
                raw.senderName[0] = '\0';
            ::close(fd);
        }
    }
    if (pipeFds[1] >= 0) {
        // The pipe does not block, so when it is full the record is dropped instead of the handler
        // hanging.
        const ssize_t written = ::write(pipeFds[1], &raw, sizeof raw);
        (void)written;
    }
    errno = savedErrno;
}

} // namespace

QuitSignalWatcher::QuitSignalWatcher(ShutdownProbe shutdownProbe, QObject *parent)
    : QObject(parent), shutdownProbe_(std::move(shutdownProbe)) {
    if (pipeFds[0] >= 0) {
        Log::shared().error(QStringLiteral("app"),
                            QStringLiteral("quit signals: already watched by another watcher"));
        return;
    }
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        Log::shared().error(QStringLiteral("app"), QStringLiteral("quit signals: cannot watch — no pipe"));
        return;
    }
    // A set notifier_ also marks this object as the owner of the pipe; a refused watcher has none,
    // and its destructor leaves the active one alone.
    notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignalWatcher::readPending);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onQuitSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    installed_ = true;
    // One failure clears the flag, but the other signals are still tried.
    for (int i = 0; i < 3; ++i) {
        if (::sigaction(kSignals[i], &action, &previousActions[i]) != 0)
            installed_ = false;
    }
}

QuitSignalWatcher::~QuitSignalWatcher() {
    if (!notifier_)
        return;
    // The handlers go back first, so that a later signal does not run onQuitSignal() on closed
    // descriptors.
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &previousActions[i], nullptr);
    // The notifier must go before the descriptor it watches is closed.
    notifier_.reset();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void QuitSignalWatcher::readPending() {
    RawQuitSignal raw;
    // Several signals may be waiting, so this reads until the non-blocking pipe is empty; each
    // atomic write comes out as one whole record.
    while (::read(pipeFds[0], &raw, sizeof raw) == ssize_t(sizeof raw)) {
        QuitReason::Request request;
        request.kind = QuitReason::Request::Kind::signal;
        request.signalNumber = raw.signalNumber;
        if (raw.hasSender) {
            request.senderPid = raw.senderPid;
            raw.senderName[sizeof raw.senderName - 1] = '\0';
            // The kernel ends the name with a newline, which would defeat the comparison with
            // "systemd" below.
            const QString name = QString::fromUtf8(raw.senderName).trimmed();
            if (!name.isEmpty())
                request.senderName = name;
        }
        // The system manager stops everything at a reboot or power-off; say which.
        if (request.senderName == QStringLiteral("systemd") && shutdownProbe_) {
            if (const auto what = shutdownProbe_()) {
                request.kind = QuitReason::Request::Kind::system;
                request.systemWhat = *what;
            }
        }
        // Recorded before the signal is emitted, so a directly connected slot already finds the
        // request noted.
        QuitReason::noteRequest(request);
        emit quitRequested(request);
    }
}
