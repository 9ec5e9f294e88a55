#include "FuseDiskImage.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const QString kLosetup = QStringLiteral("/usr/sbin/losetup");
const QString kUmount = QStringLiteral("/usr/bin/umount");

struct Tools {
    QString make;
    QStringList makeArguments;
    QString mount;
    QString options;
};

Tools toolsFor(FuseDiskImage::Format format) {
    const QString mkntfs = QStringLiteral("/usr/sbin/mkntfs");
    const QStringList mkntfsArguments = {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-Q")};
    switch (format) {
    case FuseDiskImage::Format::ntfs:
        return {mkntfs, mkntfsArguments, QStringLiteral("/usr/bin/ntfs-3g"), {}};
    case FuseDiskImage::Format::ntfsIgnoringCase:
        return {mkntfs, mkntfsArguments, QStringLiteral("/usr/bin/lowntfs-3g"),
                QStringLiteral("ignore_case")};
    case FuseDiskImage::Format::exfat:
        break;
    }
    return {QStringLiteral("/usr/sbin/mkfs.exfat"), {}, QStringLiteral("/usr/sbin/mount.exfat-fuse"), {}};
}

// Runs a tool to its end within the time; its output, or nothing with `why` set.
std::optional<QByteArray> run(const QString &program, const QStringList &arguments, QString &why,
                              int milliseconds = 60000) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(milliseconds)) {
        process.kill();
        process.waitForFinished(5000);
        why = program + QStringLiteral(" did not finish in time");
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        why = program + QStringLiteral(" failed: ") +
              QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

bool isMountPoint(const QString &path) {
    QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountinfo.open(QIODevice::ReadOnly))
        return false;
    // The table writes a blank, tab, line break and backslash of a mount point as octal escapes.
    QByteArray encoded;
    for (const char c : QFile::encodeName(path)) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\')
            encoded += '\\' + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
        else
            encoded += c;
    }
    for (const QByteArray &line : mountinfo.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields[4] == encoded)
            return true;
    }
    return false;
}
} // namespace

FuseDiskImage::FuseDiskImage(Format format, Attach attach, const QString &options, qint64 imageBytes,
                             const QString &label) {
    Tools tools = toolsFor(format);
    if (!label.isEmpty())
        tools.makeArguments << QStringLiteral("-L") << label;
    for (const QString &program : {tools.make, tools.mount, kLosetup, kUmount}) {
        if (!QFile::exists(program)) {
            reason_ = program + QStringLiteral(" is not installed");
            return;
        }
    }
    if (::geteuid() != 0) {
        reason_ = QStringLiteral("mounting a disk image needs root");
        return;
    }
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        reason_ = QStringLiteral("/dev/fuse cannot be opened here (no FUSE in this container)");
        return;
    }
    ::close(fd);
    if (!dir_.isValid()) {
        reason_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString image = dir_.filePath(QStringLiteral("disk.img"));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(imageBytes)) {
        reason_ = QStringLiteral("cannot make the disk image");
        return;
    }
    file.close();
    image_ = image;
    makeTool_ = tools.make;
    makeArguments_ = tools.makeArguments;
    if (!makeFileSystem())
        return;
    if (attach == Attach::loopDevice && !attachLoopDevice())
        return;
    const QString source = loopDevice_.isEmpty() ? image : loopDevice_;
    mountPoint_ = dir_.filePath(QStringLiteral("Archive Disk"));
    QDir().mkpath(mountPoint_);
    mountTool_ = tools.mount;
    mountArguments_ = QStringList{source, mountPoint_};
    QStringList allOptions;
    for (const QString &option : {tools.options, options})
        if (!option.isEmpty())
            allOptions << option;
    if (!allOptions.isEmpty())
        mountArguments_ << QStringLiteral("-o") << allOptions.join(QLatin1Char(','));
    mount();
}

bool FuseDiskImage::attachLoopDevice() {
    const std::optional<QByteArray> device =
        run(kLosetup, {QStringLiteral("--find"), QStringLiteral("--show"), image_}, reason_);
    if (!device) {
        reason_ = QStringLiteral("no loop device here: ") + reason_;
        return false;
    }
    loopDevice_ = QString::fromLocal8Bit(*device).trimmed();
    return true;
}

bool FuseDiskImage::mount() {
    if (!run(mountTool_, mountArguments_, reason_))
        return false;
    mounted_ = true;
    if (!isMountPoint(mountPoint_)) {
        reason_ = mountTool_ + QStringLiteral(" left no mount at ") + mountPoint_;
        return false;
    }
    // A driver that exits 0 has not always made a live mount (see remount()); only an answer from the
    // disk itself says so.
    struct statfs fs {};
    if (::statfs(QFile::encodeName(mountPoint_).constData(), &fs) != 0) {
        reason_ = mountTool_ + QStringLiteral(" made a mount at ") + mountPoint_ +
                  QStringLiteral(" that does not answer: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    reason_.clear();
    return true;
}

pid_t FuseDiskImage::driver() const {
    const QByteArray point = QFile::encodeName(mountPoint_);
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : processes) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number || pid == ::getpid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.read(64 * 1024).split('\0');
        if (arguments.contains(point))
            return pid;
    }
    return 0;
}

namespace {
pid_t thawingDriver = 0;
void thawDriverAndEnd(int) {
    ::kill(thawingDriver, SIGCONT);
    ::_exit(0);
}
} // namespace

bool FuseDiskImage::freeze() {
    if (frozen_ > 0)
        return true;
    const pid_t pid = driver();
    if (pid <= 0 || !guard(pid))
        return false;
    if (::kill(pid, SIGSTOP) != 0) {
        endGuard();
        return false;
    }
    frozen_ = pid;
    return true;
}

bool FuseDiskImage::freezeWhileBusy(int limitMs) {
    if (frozen_ > 0)
        return true;
    const pid_t pid = driver();
    if (pid <= 0 || !guard(pid))
        return false;
    const pid_t held = holdInADiskCall(pid, limitMs);
    if (held <= 0) {
        endGuard();
        return false;
    }
    // The rest of the driver stops as freeze() stops it; the thread held stays where it is until thaw().
    held_ = held;
    ::kill(pid, SIGSTOP);
    frozen_ = pid;
    return true;
}

namespace {
// Waits at most 5 s for the traced thread `tid` to stop; false when it ended or never stopped.
bool waitForTraceStop(pid_t tid, int *status) {
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const pid_t got = ::waitpid(tid, status, __WALL | WNOHANG);
        if (got == tid)
            return WIFSTOPPED(*status);
        if (got < 0)
            return false;
        QThread::usleep(50);
    }
    return false;
}
} // namespace

// Each thread of the driver is followed from call to call on the kernel; the first that comes to a call
// on the disk's device (a read or a write) serves a program's call it has taken up, and is held at the
// call's start. The others go on untraced.
pid_t FuseDiskImage::holdInADiskCall(pid_t pid, int limitMs) const {
    const QString device = loopDevice_.isEmpty() ? image_ : loopDevice_;
    // read, write, pread64, pwrite64, readv, writev, fsync, fdatasync, preadv, pwritev, preadv2,
    // pwritev2: their first argument is the file.
    static const QList<quint64> calls{0, 1, 17, 18, 19, 20, 74, 75, 295, 296, 327, 328};
    QList<pid_t> traced;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const pid_t tid = pid_t(task.toInt());
        if (tid > 0 && ::ptrace(PTRACE_SEIZE, tid, nullptr, PTRACE_O_TRACESYSGOOD) == 0)
            traced << tid;
    }
    int status = 0;
    for (const pid_t tid : std::as_const(traced)) {
        ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
        if (waitForTraceStop(tid, &status))
            ::ptrace(PTRACE_SYSCALL, tid, nullptr, nullptr);
    }
    pid_t found = 0;
    const QDeadlineTimer deadline(limitMs);
    while (found == 0 && !deadline.hasExpired() && !traced.isEmpty()) {
        bool stopped = false;
        for (const pid_t tid : QList<pid_t>(traced)) {
            const pid_t got = ::waitpid(tid, &status, __WALL | WNOHANG);
            if (got == 0)
                continue;
            if (got < 0 || !WIFSTOPPED(status)) {
                traced.removeOne(tid);
                continue;
            }
            stopped = true;
            int passOn = 0;
            if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
                __ptrace_syscall_info info{};
                if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) > 0 &&
                    info.op == PTRACE_SYSCALL_INFO_ENTRY && calls.contains(info.entry.nr) &&
                    QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(info.entry.args[0])) ==
                        device) {
                    found = tid;
                    break;
                }
            } else if ((status >> 16) != PTRACE_EVENT_STOP) {
                // A signal of its own, passed on as it came.
                passOn = WSTOPSIG(status);
            }
            ::ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void *>(qintptr(passOn)));
        }
        if (!stopped)
            QThread::usleep(20);
    }
    for (const pid_t tid : std::as_const(traced)) {
        if (tid == found)
            continue;
        ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
        if (waitForTraceStop(tid, &status))
            ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    }
    return found;
}

bool FuseDiskImage::guard(pid_t pid) {
    // A test that crashes or is killed while the driver is stopped would leave every look at the mount
    // waiting for good: a child of its own wakes the driver when the test process ends, whatever way.
    const pid_t parent = ::getpid();
    const pid_t guard = ::fork();
    if (guard < 0)
        return false;
    if (guard == 0) {
        thawingDriver = pid;
        ::signal(SIGTERM, thawDriverAndEnd);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            thawDriverAndEnd(0);
        for (;;)
            ::pause();
    }
    thawGuard_ = guard;
    return true;
}

void FuseDiskImage::endGuard() {
    if (thawGuard_ > 0) {
        ::kill(thawGuard_, SIGKILL);
        ::waitpid(thawGuard_, nullptr, 0);
        thawGuard_ = 0;
    }
}

bool FuseDiskImage::thaw() {
    if (frozen_ <= 0)
        return true;
    // The thread held at the start of its call goes on with it; the rest wakes.
    if (held_ > 0) {
        ::ptrace(PTRACE_DETACH, held_, nullptr, nullptr);
        held_ = 0;
    }
    const bool thawed = ::kill(frozen_, SIGCONT) == 0;
    frozen_ = 0;
    endGuard();
    return thawed;
}

bool FuseDiskImage::killDriver(bool whileCached) {
    // The driver is the process whose arguments name this mount point.
    const QByteArray point = QFile::encodeName(mountPoint_);
    const pid_t driver = this->driver();
    if (driver <= 0 || ::kill(driver, SIGKILL) != 0)
        return false;
    const QDeadlineTimer deadline(10000);
    struct stat st {};
    struct statfs fs {};
    while (!deadline.hasExpired()) {
        if (whileCached && ::statfs(point.constData(), &fs) != 0 && errno == ENOTCONN)
            return true;
        if (!whileCached && ::stat(point.constData(), &st) != 0 && errno == ENOTCONN)
            return true;
        QThread::msleep(20);
    }
    return false;
}

bool FuseDiskImage::remount() {
    QString why;
    if (!run(kUmount, {mountPoint_}, why, 30000))
        run(kUmount, {QStringLiteral("--lazy"), mountPoint_}, why, 30000);
    mounted_ = false;
    if (!loopDevice_.isEmpty()) {
        // A mount namespace made anywhere on the machine while the disk was mounted (unshare --mount, a
        // container) keeps a copy of the mount, and with it the file system of the dead driver. Mounting
        // the same loop device again would be handed that file system back, and every call on it would
        // fail; the image on a fresh loop device is a new disk to the kernel. A device still held there
        // is only marked to go once its last user lets go. What the driver wrote may still wait in that
        // device's cache, which the fresh device does not read: it is written to the image first.
        const int device = ::open(QFile::encodeName(loopDevice_).constData(), O_RDONLY | O_CLOEXEC);
        const bool written = device >= 0 && ::fsync(device) == 0;
        if (device >= 0)
            ::close(device);
        if (!written) {
            reason_ = QStringLiteral("what the disk holds could not be written out from ") + loopDevice_;
            return false;
        }
        run(kLosetup, {QStringLiteral("--detach"), loopDevice_}, why, 30000);
        loopDevice_.clear();
        if (!attachLoopDevice())
            return false;
        mountArguments_[0] = loopDevice_;
    }
    return mount();
}

bool FuseDiskImage::makeFileSystem() {
    if (!run(makeTool_, makeArguments_ + QStringList{image_}, reason_))
        return false;
    // mkntfs and mkfs.exfat take the volume's serial from the clock: two disks made within a second (by
    // tests side by side) would share one, and a test would see its disk at another test's mount point.
    const QString ntfslabel = QStringLiteral("/usr/sbin/ntfslabel");
    if (makeTool_.endsWith(QStringLiteral("mkntfs")) && QFile::exists(ntfslabel))
        return run(ntfslabel, {QStringLiteral("--new-serial"), image_}, reason_).has_value();
    const QString tuneExfat = QStringLiteral("/usr/sbin/tune.exfat");
    if (makeTool_.endsWith(QStringLiteral("mkfs.exfat")) && QFile::exists(tuneExfat)) {
        const QString serial =
            QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        return run(tuneExfat, {QStringLiteral("-I"), serial, image_}, reason_).has_value();
    }
    return true;
}

bool FuseDiskImage::unmount() {
    QString why;
    if (!run(kUmount, {mountPoint_}, why, 30000) && isMountPoint(mountPoint_)) {
        reason_ = why;
        return false;
    }
    mounted_ = false;
    return true;
}

bool FuseDiskImage::reformat() {
    QString why;
    if (mounted_ && !unmount())
        return false;
    const bool onLoopDevice = !loopDevice_.isEmpty();
    if (onLoopDevice) {
        run(kLosetup, {QStringLiteral("--detach"), loopDevice_}, why, 30000);
        loopDevice_.clear();
    }
    if (!makeFileSystem())
        return false;
    if (onLoopDevice) {
        if (!attachLoopDevice())
            return false;
        mountArguments_[0] = loopDevice_;
    }
    return mount();
}

FuseDiskImage::~FuseDiskImage() {
    thaw();
    QString why;
    if (mounted_) {
        // The driver may still be finishing its start; a busy unmount is tried again for a while, then
        // lazily.
        const QDeadlineTimer deadline(30000);
        while (!run(kUmount, {mountPoint_}, why, 30000) && isMountPoint(mountPoint_) &&
               !deadline.hasExpired())
            QThread::msleep(200);
        if (isMountPoint(mountPoint_))
            run(kUmount, {QStringLiteral("--lazy"), mountPoint_}, why, 30000);
    }
    if (!loopDevice_.isEmpty())
        run(kLosetup, {QStringLiteral("--detach"), loopDevice_}, why, 30000);
}
