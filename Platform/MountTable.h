#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QDBusMessage;
class QSocketNotifier;

// The mounted volumes of this machine and their comings and goings: the kernel's mount table
// (/proc/self/mountinfo, which signals a change with POLLPRI) and the shares GVfs mounts, which
// appear as folders of its FUSE folder and are announced by its mount tracker on the session bus.
// Main thread.
class MountTable : public QObject {
    Q_OBJECT
public:
    explicit MountTable(QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"),
                        QString gvfsFolder = defaultGvfsFolder(), QObject *parent = nullptr);
    ~MountTable() override;

    // $XDG_RUNTIME_DIR/gvfs, or empty when there is no runtime folder.
    static QString defaultGvfsFolder();
    // The mount points listed in a mountinfo text, escapes decoded, in order.
    static QStringList parseMountPoints(const QByteArray &mountInfo);

    // One line of the mount table: the device number the kernel gives the mounted file system (what a
    // stat of any file on it reports), where it is mounted and its type.
    struct Mount {
        quint32 major = 0;
        quint32 minor = 0;
        QString mountPoint;
        // With a FUSE file system's subtype: "ext4", "fuseblk", "fuse.gvfsd-fuse", "fuse.sshfs".
        QString type;
        friend bool operator==(const Mount &, const Mount &) = default;
    };
    // The mounts of a mountinfo text, escapes decoded, in order. A line that does not read
    // "id parent major:minor root mountpoint options [tags…] - type source superoptions" is left out:
    // its type would be a guess.
    static QList<Mount> parseMounts(const QByteArray &mountInfo);

    // Every mount point now known, kernel mounts and GVfs share folders alike.
    QStringList mountPoints() const;
    // Reads both sources again and signals what came and went since the last reading.
    void rescan();

signals:
    void mounted(const QString &path);
    void unmounted(const QString &path);

private slots:
    void gvfsChanged(const QDBusMessage &message);

private:
    QSet<QString> readPoints();

    QString mountInfoPath_;
    QString gvfsFolder_;
    QFile mountInfo_;
    QSocketNotifier *notifier_ = nullptr;
    QSet<QString> points_;
};
