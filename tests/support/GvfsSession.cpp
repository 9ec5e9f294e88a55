#include "GvfsSession.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kDbusDaemon = QStringLiteral("/usr/bin/dbus-daemon");
const QString kDbusSend = QStringLiteral("/usr/bin/dbus-send");
const QString kKeyringDaemon = QStringLiteral("/usr/bin/gnome-keyring-daemon");
const QString kGvfsd = QStringLiteral("/usr/libexec/gvfsd");
const QString kGvfsdSmb = QStringLiteral("/usr/libexec/gvfsd-smb");
const QString kGvfsdFuse = QStringLiteral("/usr/libexec/gvfsd-fuse");
const QString kFusermount = QStringLiteral("/usr/bin/fusermount3");

bool nameIsOwned(const QProcessEnvironment &env, const QString &name) {
    QProcess query;
    query.setProcessEnvironment(env);
    query.start(kDbusSend,
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name});
    if (!query.waitForFinished(30000))
        return false;
    return query.readAllStandardOutput().contains("boolean true");
}

bool isMountPoint(const QString &path) {
    QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountinfo.open(QIODevice::ReadOnly))
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    for (const QByteArray &line : mountinfo.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields[4] == encoded)
            return true;
    }
    return false;
}
} // namespace

GvfsSession::GvfsSession() {
    for (const QString &program : {kDbusDaemon, kDbusSend, kKeyringDaemon, kGvfsd, kGvfsdSmb}) {
        if (!QFile::exists(program)) {
            reason_ = program + QStringLiteral(" is not installed");
            return;
        }
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        reason_ = QStringLiteral("XDG_RUNTIME_DIR is not set");
        return;
    }
    fuseFolder_ = QFile::decodeName(runtime) + QStringLiteral("/gvfs");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString address = QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("bus"));
    bus_.setProcessEnvironment(env);
    bus_.start(kDbusDaemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--address=") + address, QStringLiteral("--print-address=1")});
    if (!bus_.waitForStarted(60000) || !bus_.waitForReadyRead(60000)) {
        reason_ = QStringLiteral("dbus-daemon did not start");
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

    keyring_.setProcessEnvironment(env);
    keyring_.start(kKeyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                    QStringLiteral("--components=secrets")});
    if (!keyring_.waitForStarted(60000)) {
        reason_ = QStringLiteral("gnome-keyring-daemon did not start");
        return;
    }
    keyring_.write("kestrune-test\n");
    keyring_.waitForBytesWritten(30000);
    keyring_.closeWriteChannel();
    // A loaded machine may take many seconds to bring the keyring up.
    const QDeadlineTimer started(60000);
    while (!started.hasExpired()) {
        if (nameIsOwned(env, QStringLiteral("org.freedesktop.secrets")))
            return;
        if (keyring_.state() == QProcess::NotRunning)
            break;
        QThread::msleep(100);
    }
    reason_ = QStringLiteral("gnome-keyring-daemon did not take the Secret Service name: ") +
              QString::fromUtf8(keyring_.readAllStandardError());
}

GvfsSession::~GvfsSession() {
    stop(keyring_);
    // GVfs's daemons end with the bus they were started on; the FUSE daemon unmounts its folder then.
    stop(bus_);
    if (fuseFolder_.isEmpty())
        return;
    const QDeadlineTimer deadline(60000);
    while (isMountPoint(fuseFolder_) && !deadline.hasExpired())
        QThread::msleep(100);
    if (isMountPoint(fuseFolder_) && QFile::exists(kFusermount)) {
        QProcess unmount;
        unmount.start(kFusermount, {QStringLiteral("-u"), QStringLiteral("-z"), fuseFolder_});
        unmount.waitForFinished(10000);
    }
}

QString GvfsSession::fuseUnavailableReason() const {
    if (!QFile::exists(kGvfsdFuse))
        return kGvfsdFuse + QStringLiteral(" is not installed (the gvfs-fuse package)");
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("/dev/fuse cannot be opened here (no FUSE in this container)");
    ::close(fd);
    return {};
}

bool GvfsSession::fuseServed() const {
    return !fuseFolder_.isEmpty() && isMountPoint(fuseFolder_);
}

void GvfsSession::stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
