#pragma once

#include "App/FlowMap/SendingStationList.h"
#include "App/SendingWatch.h"
#include "Copy/StationFolderDisk.h"
#include "Records/StaleAlarm.h"
#include "RemoteStation/CheckInScanner.h"
#include "RemoteStation/PushCheckIn.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class FolderTreeWatch;
class UserDefaults;

// The Backup Station's model of the Remote Stations that send here: the stations found from their
// check-ins, which of them are sending now (from the receive helper's log) and which have been quiet
// for too long, with a notice per quiet station and a log line whenever a station's state changes.
// It lists the stations for the transfer flow map too. Main thread only; the file-system work of a
// rescan runs on a background thread.
class SendingStations : public SendingWatch, public SendingStationList {
    Q_OBJECT
public:
    static inline const QString noticeKey = QStringLiteral("sendingStations.staleNoticeSent");
    static constexpr qint64 logTailBytes = 65536;
    static constexpr double activeWithin = 21600;
    static constexpr double watchLatency = 3.0;

    struct Station {
        QString key;
        QString folderName;
        QString folder;
        PushCheckIn checkIn;
        bool sendingNow = false;
        bool stale = false;
        // now − finished when stale.
        std::optional<double> staleAge;
        // Where the receive helper keeps what sends into this station's folder replaced, when it
        // holds anything.
        std::optional<QString> keptFolder;
        // The disk its station folder is held to ("the system disk", …); empty while none is recorded.
        QString disk;

        // The check-in's station name, else the key.
        QString displayName() const;
        // "1 file", "<n> files", followed by ", <f> failed" when the send had failures.
        QString summary() const;
        // The station's description lines for tooltips and the map.
        QString helpText(const QDateTime &now) const;

        friend bool operator==(const Station &, const Station &) = default;
    };

    using Destination = std::function<std::optional<QString>()>;
    using Notify = std::function<void(const QString &id, const QString &title, const QString &body)>;
    using ClearNotice = std::function<void(const QString &id)>;

    SendingStations(StaleAlarm alarm, Destination destination, QString logPath,
                    std::shared_ptr<UserDefaults> defaults, Notify notify, ClearNotice clearNotice,
                    QObject *parent = nullptr);
    // As the Backup Station's model configures its watch.
    explicit SendingStations(const SendingWatch::Config &config, QObject *parent = nullptr);
    ~SendingStations() override;

    // The current time of rescans; the system clock when none is set.
    void setClock(std::shared_ptr<Clock> clock) { clock_ = std::move(clock); }
    // The destination's folders of this computer's own backups, asked at each rescan: check-in
    // records there are copies and list no station.
    void setCopyFolders(std::function<QStringList()> copyFolders) { copyFolders_ = std::move(copyFolders); }

    void start() override;
    void rescan();
    void watch(const std::optional<QString> &path);
    void apply(const QList<CheckInScanner::Found> &found, const QStringList &unreadable,
               const QSet<QString> &active, const QDateTime &now);
    // The scan's folder findings: check-in folders that are no folder, and folders of kept files.
    // Applied before the records of the same scan.
    void applyFolders(const QStringList &brokenCheckInFolders, const QStringList &keptFolders);
    // The station folders whose recorded disk is not there: what each is and what to do, logged and
    // posted once each, and a notice taken back when the disk is there again.
    void applyGoneDisks(const std::vector<StationFolderDisk::Gone> &gone);
    // The disk each station folder is held to, by folder, for the next apply().
    void applyFolderDisks(const QHash<QString, QString> &disks) { folderDisks_ = disks; }
    // Records of which station placed which photo that the receive helper kept aside, damaged: logged and
    // posted once each, and said among the folder problems while they are there.
    void applyBrokenRecords(const QStringList &kept);
    // Check-in folders in the backups' copies that hold records: logged once each.
    void applyCopiedCheckIns(const QStringList &folders);
    // The kept folders of the scan with their sizes, and the folders of the sends that replaced files:
    // each new one is named in the log (those there at the first scan are not: the kept folder is).
    void applyKeptFiles(const QList<KeptFiles> &kept, const QStringList &sends);
    QList<KeptFiles> keptFiles() const override { return keptFiles_; }
    // One sentence per check-in folder that is no folder, per station folder whose disk is gone and per
    // damaged record kept aside: what is wrong and what to do.
    QStringList folderProblems() const override;

    const QList<Station> &stations() const { return stations_; }
    QList<Station> staleStations() const;
    QStringList staleWarnings() const override;
    bool hasStations() const override { return !stations_.isEmpty(); }
    bool hasStaleStations() const override;
    // The stations as the map draws them, their descriptions as of now.
    QList<SendingStationInfo> sendingStations() const override;
    bool isScanning() const { return scanning_; }
    bool isWatching() const;
    bool hasTimer() const { return timer_ != nullptr; }

signals:
    // After every applied rescan (stationsChanged() tells when the list itself changed).
    void rescanned();

private:
    QDateTime now() const;
    void logState(const Station &station);
    QHash<QString, QDateTime> loadNotices() const;
    void storeNotices(const QHash<QString, QDateTime> &notices);

    StaleAlarm alarm_;
    Destination destination_;
    QString logPath_;
    std::shared_ptr<UserDefaults> defaults_;
    Notify notify_;
    ClearNotice clearNotice_;
    std::shared_ptr<Clock> clock_;
    QList<Station> stations_;
    QTimer *timer_ = nullptr;
    std::unique_ptr<FolderTreeWatch> watch_;
    std::optional<QString> watchedPath_;
    bool scanning_ = false;
    // A rescan was asked for while a scan was under way.
    bool rescanAfterScan_ = false;
    // What the log last said of a station: the check-in it had, and whether it was stale and sending.
    struct Logged {
        QDateTime finished;
        bool stale = false;
        bool sending = false;
        friend bool operator==(const Logged &, const Logged &) = default;
    };
    QHash<QString, Logged> logged_;
    QSet<QString> unreadable_;
    QStringList brokenCheckInFolders_;
    QStringList brokenRecords_;
    std::vector<StationFolderDisk::Gone> goneDisks_;
    QHash<QString, QString> folderDisks_;
    QStringList keptFolders_;
    std::function<QStringList()> copyFolders_;
    QStringList copiedCheckInFolders_;
    QList<KeptFiles> keptFiles_;
    std::optional<QSet<QString>> keptSends_;
};
