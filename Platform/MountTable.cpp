#include "Platform/MountTable.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QSocketNotifier>

#include <algorithm>
#include <limits>
#include <optional>

namespace {
// The "\040" escapes of mountinfo fields.
QString unescaped(const QByteArray &field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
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

QStringList sorted(const QSet<QString> &set) {
    QStringList list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}
} // namespace

MountTable::MountTable(QString mountInfoPath, QString gvfsFolder, QObject *parent)
    : QObject(parent), mountInfoPath_(std::move(mountInfoPath)), gvfsFolder_(std::move(gvfsFolder)),
      mountInfo_(mountInfoPath_) {
    if (mountInfo_.open(QIODevice::ReadOnly)) {
        // The kernel marks the file with POLLPRI after every change of the table.
        notifier_ = new QSocketNotifier(mountInfo_.handle(), QSocketNotifier::Exception, this);
        connect(notifier_, &QSocketNotifier::activated, this, &MountTable::rescan);
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && !gvfsFolder_.isEmpty()) {
        for (const char *signal : {"Mounted", "Unmounted"}) {
            bus.connect(QString(), QStringLiteral("/org/gtk/vfs/mounttracker"),
                        QStringLiteral("org.gtk.vfs.MountTracker"), QString::fromLatin1(signal), this,
                        SLOT(gvfsChanged(QDBusMessage)));
        }
    }
    points_ = readPoints();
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

QSet<QString> MountTable::readPoints() {
    QSet<QString> points;
    if (mountInfo_.isOpen() && mountInfo_.seek(0)) {
        const QStringList kernel = parseMountPoints(mountInfo_.readAll());
        points = QSet<QString>(kernel.cbegin(), kernel.cend());
    } else {
        QFile file(mountInfoPath_);
        if (file.open(QIODevice::ReadOnly)) {
            const QStringList kernel = parseMountPoints(file.readAll());
            points = QSet<QString>(kernel.cbegin(), kernel.cend());
        }
    }
    if (!gvfsFolder_.isEmpty()) {
        const QDir gvfs(gvfsFolder_);
        for (const QString &entry : gvfs.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            points.insert(gvfs.filePath(entry));
    }
    return points;
}

void MountTable::rescan() {
    const QSet<QString> now = readPoints();
    const QSet<QString> gone = points_ - now;
    const QSet<QString> came = now - points_;
    points_ = now;
    for (const QString &path : sorted(came))
        emit mounted(path);
    for (const QString &path : sorted(gone))
        emit unmounted(path);
}

void MountTable::gvfsChanged(const QDBusMessage &) {
    rescan();
}
