/*
 * Keeps one set of mount points joined from two sources, the kernel's table and GVfs's folder, and
 * signals the difference whenever a new reading is applied. The kernel's notifier and the bus
 * signals both lead to rescan, which reads the table directly and has listGvfs ask a detached
 * worker for the folder. A listing that overruns its wait is parked in overdue_; the worker then
 * queues its result back to listingArrived. The sets belong to the main thread, and only the
 * Listing is shared with the worker, under its mutex.
 */
#include "Platform/MountTable.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QPointer>
#include <QSocketNotifier>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {
// The "\040" escapes of mountinfo fields.
QString unescaped(const QByteArray &field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash: "\040" is octal for 32, a space.
        // Text that is no octal number, or one past a byte such as "\777" (511), is kept as
        // written.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

// A device number half as the kernel writes it: plain decimal digits.
std::optional<quint32> deviceNumber(const QByteArray &text) {
    // Ten digits are the length of 4294967295, so the 64-bit sum below cannot overflow before it
    // is compared with the limit.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
    }
    if (value > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return quint32(value);
}

const QString kMonitorCategory = QStringLiteral("monitor");

// A QSet has no fixed order; sorting makes the list and the order of signals repeatable.
QStringList sorted(const QSet<QString> &set) {
    QStringList list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}
} // namespace

// One listing of GVfs's folder, shared by the worker that makes it and the main thread that waits.
struct MountTable::Listing {
    std::mutex mutex;
    std::condition_variable finished;
    // The condition of the wait, so a worker that finishes before the wait begins is still
    // noticed.
    bool done = false;
    // The main thread stopped waiting: the worker hands the result over itself.
    bool abandoned = false;
    // The main thread takes the late result silently (the first listing, made at construction).
    bool silent = false;
    // Written once by the worker, before done is set, and only read afterwards.
    QSet<QString> result;
};

// mountInfo_ is built from the member, as the parameter has been moved from by then;
// mountInfoPath_ has to stay declared before it.
MountTable::MountTable(QString mountInfoPath, QString gvfsFolder, GvfsLister lister, QObject *parent)
    : QObject(parent), mountInfoPath_(std::move(mountInfoPath)), gvfsFolder_(std::move(gvfsFolder)),
      lister_(lister ? std::move(lister) : GvfsLister(&MountTable::listGvfsFolder)),
      mountInfo_(mountInfoPath_) {
    // Stays open as long as the table lives, because the notifier watches this very descriptor.
    if (mountInfo_.open(QIODevice::ReadOnly)) {
        // The kernel marks the file with POLLPRI after every change of the table.
        notifier_ = new QSocketNotifier(mountInfo_.handle(), QSocketNotifier::Exception, this);
        connect(notifier_, &QSocketNotifier::activated, this, &MountTable::rescan);
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && !gvfsFolder_.isEmpty()) {
        for (const char *signal : {"Mounted", "Unmounted"}) {
            // The empty service name accepts the signal from whichever sender uses this path and
            // interface.
            bus.connect(QString(), QStringLiteral("/org/gtk/vfs/mounttracker"),
                        QStringLiteral("org.gtk.vfs.MountTracker"), QString::fromLatin1(signal), this,
                        SLOT(gvfsChanged(QDBusMessage)));
        }
    }
    // The first reading fills the sets directly instead of through apply, so what is already
    // mounted is not signalled.
    kernelPoints_ = readKernelPoints();
    if (const std::optional<QSet<QString>> gvfs = listGvfs(listingWaitMs))
        gvfsPoints_ = *gvfs;
    else if (overdue_)
        // The shares there at the start were never news.
        overdue_->silent = true;
    points_ = kernelPoints_ | gvfsPoints_;
}

MountTable::~MountTable() = default;

QString MountTable::defaultGvfsFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/gvfs");
}

QStringList MountTable::parseMountPoints(const QByteArray &mountInfo) {
    QStringList points;
    for (const QByteArray &line : mountInfo.split('\n')) {
        // id parent major:minor root mountpoint options …
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        points.append(unescaped(fields[4]));
    }
    return points;
}

QList<MountTable::Mount> MountTable::parseMounts(const QByteArray &mountInfo) {
    QList<Mount> mounts;
    for (const QByteArray &line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The optional tags end at a lone "-"; the type follows it.
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
        // In "36 35 98:0 / /mnt rw master:1 - ext4 …" the search from field 6 finds the separator
        // at 7 and the type at 8. A separator found there also proves that fields 2 and 4 exist.
        if (separator < 0 || separator + 1 >= fields.size() || fields[separator + 1].isEmpty())
            continue;
        const QList<QByteArray> device = fields[2].split(':');
        if (device.size() != 2)
            continue;
        const std::optional<quint32> major = deviceNumber(device[0]);
        const std::optional<quint32> minor = deviceNumber(device[1]);
        if (!major || !minor)
            continue;
        mounts.append(Mount{*major, *minor, unescaped(fields[4]), unescaped(fields[separator + 1])});
    }
    return mounts;
}

QStringList MountTable::mountPoints() const {
    return sorted(points_);
}

QSet<QString> MountTable::readKernelPoints() {
    // The kernel's table is the kernel's own: reading it asks no file system.
    if (mountInfo_.isOpen() && mountInfo_.seek(0)) {
        // As a set, several mounts on one point count once, so the point is gone only when the
        // last of them is.
        const QStringList kernel = parseMountPoints(mountInfo_.readAll());
        return QSet<QString>(kernel.cbegin(), kernel.cend());
    }
    // Reached when the long-lived file is not open or cannot be rewound; the path is then opened
    // afresh.
    QFile file(mountInfoPath_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList kernel = parseMountPoints(file.readAll());
    return QSet<QString>(kernel.cbegin(), kernel.cend());
}

QSet<QString> MountTable::listGvfsFolder(const QString &gvfsFolder) {
    QSet<QString> points;
    if (gvfsFolder.isEmpty())
        return points;
    DIR *dir = ::opendir(QFile::encodeName(gvfsFolder).constData());
    if (!dir)
        return points;
    const QDir gvfs(gvfsFolder);
    while (const dirent *entry = ::readdir(dir)) {
        // Hidden names are no shares; a folder or an entry of unknown type (GVfs gives none) is one.
        if (entry->d_name[0] == '.' || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN))
            continue;
        // filePath only joins the two names and does not look at the entry.
        points.insert(gvfs.filePath(QFile::decodeName(entry->d_name)));
    }
    ::closedir(dir);
    return points;
}

std::optional<QSet<QString>> MountTable::listGvfs(int waitMs) {
    // An empty set rather than nothing: no folder counts as an answer with no shares.
    if (gvfsFolder_.isEmpty())
        return QSet<QString>();
    if (overdue_) {
        // Several changes during one overdue listing leave a single mark, and so cause a single
        // repeat.
        listAgain_ = true;
        return std::nullopt;
    }
    auto listing = std::make_shared<Listing>();
    const QPointer<MountTable> self(this);
    // The worker may outlive this object, so it gets copies and a share in the listing, never a
    // bare this.
    std::thread([listing, self, folder = gvfsFolder_, lister = lister_] {
        const QSet<QString> result = lister(folder);
        bool handOver = false;
        {
            const std::lock_guard lock(listing->mutex);
            listing->result = result;
            listing->done = true;
            // Read under the same lock that sets done: either the waiting thread sees the result,
            // or the worker sees that it gave up and delivers it.
            handOver = listing->abandoned;
        }
        listing->finished.notify_all();
        if (QCoreApplication *application = QCoreApplication::instance(); handOver && application) {
            QMetaObject::invokeMethod(
                application,
                [self, listing] {
                    // Tested on the application's thread, not the worker, since the table may have
                    // been destroyed in the meantime.
                    if (self)
                        self->listingArrived(listing->result);
                },
                Qt::QueuedConnection);
        }
    }).detach();

    std::unique_lock lock(listing->mutex);
    // The lock is released while waiting and held again on return, so nothing can slip in between
    // a timeout and setting abandoned.
    if (listing->finished.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return listing->done; }))
        return listing->result;
    listing->abandoned = true;
    overdue_ = listing;
    Log::shared().error(
        kMonitorCategory,
        QStringLiteral("%1 is not answering (a share's server may hang); its shares are taken "
                       "as they were until it does")
            .arg(LogEscape::escaped(gvfsFolder_)));
    return std::nullopt;
}

void MountTable::listingArrived(const QSet<QString> &gvfs) {
    // Read before the reset below, which lets go of the listing that holds the flag.
    const bool silent = overdue_ && overdue_->silent;
    overdue_.reset();
    Log::shared().info(kMonitorCategory,
                       QStringLiteral("%1 answers again").arg(LogEscape::escaped(gvfsFolder_)));
    gvfsPoints_ = gvfs;
    // The kernel's table may have changed since the listing began, so it is read again before the
    // two are joined.
    kernelPoints_ = readKernelPoints();
    if (silent)
        points_ = kernelPoints_ | gvfsPoints_;
    else
        apply(kernelPoints_ | gvfsPoints_);
    // overdue_ is already empty here, so this rescan can start a new listing; the mark is cleared
    // first so that a later change can set it anew.
    if (std::exchange(listAgain_, false))
        rescan();
}

void MountTable::apply(const QSet<QString> &now) {
    const QSet<QString> gone = points_ - now;
    const QSet<QString> came = now - points_;
    // Stored before any signal, so a slot that calls mountPoints sees the new state. From {a, b}
    // to {b, c} it emits mounted(c), then unmounted(a).
    points_ = now;
    for (const QString &path : sorted(came))
        emit mounted(path);
    for (const QString &path : sorted(gone))
        emit unmounted(path);
}

void MountTable::rescan() {
    kernelPoints_ = readKernelPoints();
    // With no answer the last known shares stay in the union, so a hanging server does not make
    // them look unmounted.
    if (const std::optional<QSet<QString>> gvfs = listGvfs(listingWaitMs))
        gvfsPoints_ = *gvfs;
    apply(kernelPoints_ | gvfsPoints_);
}

// The message is not read: whichever signal came, both sources are compared afresh.
void MountTable::gvfsChanged(const QDBusMessage &) {
    rescan();
}
