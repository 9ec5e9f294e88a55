#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QDBusMessage;
class QSocketNotifier;

// The mounted volumes of this machine and their comings and goings: the kernel's mount table
// (/proc/self/mountinfo, which signals a change with POLLPRI) and the shares GVfs mounts, which
// appear as folders of its FUSE folder and are announced by its mount tracker on the session bus.
// Main thread. GVfs's folder is listed on a worker thread: a share whose server hangs can hold any
// look into that folder for as long as the server does. The main thread waits for the listing at most
// `listingWaitMs`; one that takes longer is applied when it comes, and until then the shares are
// taken as they were and no second listing starts.
class MountTable : public QObject {
    Q_OBJECT
public:
    // How GVfs's folder is listed: listGvfsFolder unless a test hands in another. Runs on a worker.
    using GvfsLister = std::function<QSet<QString>(const QString &gvfsFolder)>;

    explicit MountTable(QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"),
                        QString gvfsFolder = defaultGvfsFolder(), GvfsLister lister = {},
                        QObject *parent = nullptr);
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

    static constexpr int listingWaitMs = 1000;

    // Every mount point now known, kernel mounts and GVfs share folders alike.
    QStringList mountPoints() const;
    // Reads both sources again and signals what came and went since the last reading: at once when
    // GVfs's folder answers within the wait, else the kernel's changes at once and the shares' when
    // the listing ends.
    void rescan();
    // Whether a listing of GVfs's folder has been out longer than the wait and not come back.
    bool gvfsListingOverdue() const { return overdue_ != nullptr; }
    // The share folders listed in GVfs's folder, by name only: every entry there is a mount, and a
    // look at one would ask its server. Any thread.
    static QSet<QString> listGvfsFolder(const QString &gvfsFolder);

signals:
    void mounted(const QString &path);
    void unmounted(const QString &path);

private slots:
    void gvfsChanged(const QDBusMessage &message);

private:
    struct Listing;

    QSet<QString> readKernelPoints();
    // Lists GVfs's folder on a worker and waits up to the limit; nothing when it did not answer then
    // (its result is applied when it comes) or while an earlier one is still out.
    std::optional<QSet<QString>> listGvfs(int waitMs);
    void listingArrived(const QSet<QString> &gvfs);
    void apply(const QSet<QString> &now);

    QString mountInfoPath_;
    QString gvfsFolder_;
    GvfsLister lister_;
    QFile mountInfo_;
    QSocketNotifier *notifier_ = nullptr;
    QSet<QString> points_;
    QSet<QString> kernelPoints_;
    QSet<QString> gvfsPoints_;
    // The listing still out past its wait, while there is one.
    std::shared_ptr<Listing> overdue_;
    // A change came while the listing was out: list again once it is back.
    bool listAgain_ = false;
};
