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
