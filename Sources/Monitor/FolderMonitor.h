#pragma once

#include "Monitor/OutageText.h"
#include "Monitor/SSHRefusals.h"
#include "Monitor/ShareMounter.h"
#include "Monitor/ShareRemount.h"
#include "Monitor/StationBrowser.h"
#include "Settings/FolderSlot.h"
#include "Settings/SlotID.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ArchiveSettings;
class Clock;
class DelayedCalls;
class MountTable;
class ServiceBrowser;
class ServiceResolver;
class ShareMountService;
class SleepWatcher;
class UserNotifier;
struct Platform;

// Keeps one availability status per folder slot, so that windows, the tray icon and the run logic
// know which folders are usable and why the others are not. It examines every slot once a minute,
// whenever a volume comes or goes, 15 s after a wake and whenever asked; a share that is not mounted
// is mounted again with a growing pause between failed tries. File-system and network work runs on
// short worker threads and is applied on the main thread; everything here lives on the main thread.
class FolderMonitor : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { unavailable, notSet, checking, ok };
        Kind kind = Kind::notSet;
        // Why the folder is unavailable; empty for the other kinds.
        QString reason;

        static Status unavailable(const QString &why) { return {Kind::unavailable, why}; }
        static Status notSet() { return {Kind::notSet, {}}; }
        static Status checking() { return {Kind::checking, {}}; }
        static Status ok() { return {Kind::ok, {}}; }
        bool isUnavailable() const { return kind == Kind::unavailable; }
        friend bool operator==(const Status &, const Status &) = default;
    };

    // What a probe of a local or share folder is given, copied to its worker thread.
    struct ProbeRequest {
        QString path;
        bool isShare = false;
        std::optional<QString> shareURL;
        std::optional<quint64> folderID;
    };
    struct ProbeResult {
        Status status;
        // The folder's file-system number, read for a share folder that is ok and whose number is
        // stable across mounts (not on GVfs).
        std::optional<quint64> folderID;
    };

    using Probe = std::function<ProbeResult(const ProbeRequest &)>;
    using Knocker = std::function<StationBrowser::Knock(const QString &url, double timeout)>;
    using Detach = std::function<void(std::function<void()> job)>;
    using PickedSlotMaker = std::function<FolderSlot(const QString &path, bool enabled)>;

    // What the monitor works with. Empty members get the real ones (system clock, Qt timers,
    // detached threads, the real probe and picked-slot maker); a missing knock counts as a refusal
    // to ask, a missing mount service fails every mount.
    struct Services {
        std::shared_ptr<Clock> clock;
        std::shared_ptr<DelayedCalls> delays;
        std::shared_ptr<ShareMountService> mounts;
        std::shared_ptr<ServiceBrowser> serviceBrowser;
        // Installed for the share identity check (ShareMounter::installServiceResolver) when set.
        std::shared_ptr<ServiceResolver> resolver;
        // Installed as the notices' service (Notifier::install) when set.
        std::shared_ptr<UserNotifier> notifier;
        std::shared_ptr<MountTable> mountTable;
        std::shared_ptr<SleepWatcher> sleepWatcher;
        Knocker knock;
        // Why the record of host keys can't be read (every SSH source is then refused), or nothing;
        // without it, no such check.
        SSHRefusals::RecordProblem hostKeyRecordProblem;
        Probe probe;
        Detach detach;
        PickedSlotMaker pickedSlot;
    };
    // The platform's clock, mounts, browse, knock (its port probe and resolver), volume and wake
    // events, and its notifier.
    static Services servicesFrom(const Platform &platform);

    // The pause after the n-th failed mount in a row is entry min(n - 1, 4), in seconds.
    static constexpr std::array<int, 5> mountRetryDelays{30, 60, 120, 300, 600};
    static constexpr double knockTimeout = 2.0;
    static constexpr int watchdogSeconds = 10;
    static constexpr int checkIntervalSeconds = 60;
    static constexpr int wakeDelaySeconds = 15;

    FolderMonitor(ArchiveSettings &settings, Services services, QObject *parent = nullptr);
    ~FolderMonitor() override;

    // Watches volume and wake events, starts the station browse and the one-minute timer, and
    // examines every slot. Once only.
    void start();
    void checkAll();
    void check(const SlotID &id);
    // Applies a status with the log lines and notices its change calls for.
    void setStatus(const SlotID &id, const Status &status);

    // The slot a folder picked at the path makes: its share, and where stable its folder number.
    FolderSlot pickedSlot(const QString &path, bool enabled) const {
        return services_.pickedSlot(path, enabled);
    }
    // The same, to be asked on another thread: the folder's disk or server may not answer.
    PickedSlotMaker pickedSlotMaker() const { return services_.pickedSlot; }

    // Forgets the slot's mount back-off and examines it at once.
    void retryNow(const SlotID &id);
    // A person's "Mount Now": retryNow, and when the share has to be mounted, the mount may ask the
    // person for a login (none stored, or the stored one refused). The monitor's own mounts never ask.
    void mountNow(const SlotID &id);
    // A share a person connects to by its address, to choose a folder of it: mounted on a worker
    // thread with the login dialog allowed; `done` gets the outcome on the main thread while the
    // monitor exists.
    void connectShare(const QString &shareURL, std::function<void(const ShareMounter::Result &)> done);
    // Gives unavailable shares a short chance to come back before a run: polls every 0.5 s until
    // nothing mounts, nothing is being checked for the first time and nothing is unavailable, gives
    // up on unavailable slots after 5 s and returns after `timeout` seconds whatever still runs.
    // `done` is called once, on the main thread.
    void reconnect(double timeout, std::function<void()> done);
    // Knocks the slot's station and hands a short text for the diagnostics to `done`.
    void timedKnock(const SlotID &id, std::function<void(const QString &)> done);
    // An SSH source's station answers its knock but refuses every login (its host key is no longer
    // the recorded one): the slot shows the refusal, not "available", until a login to that target
    // gets through (nothing: the refusal goes) or the slot is given another target.
    void setSSHRefusal(const SlotID &id, const SSHTarget &target, const std::optional<QString> &refusal);
    std::optional<QString> sshRefusal(const SlotID &id) const;
    // A person replaced the recorded host key of the computer: the refusals met with it end, and its
    // sources are examined again.
    void hostKeyReplaced(const QString &host, std::optional<qint64> port);

    void mountIfDue(const SlotID &id);
    void mountFailed(const SlotID &id, const QString &reason);
    // " — it may now be called “<name>”; choose it again" when a station listed now carries the
    // slot's station name with a suffix in parentheses; else empty.
    QString renameHint(const SlotID &id) const;
    // Switched-on slots whose share URL names the station (lower-cased name).
    QList<SlotID> slotsOfStation(const QString &station) const;
    void stationAppeared(const QString &station);
    void stationLeft(const QString &station);

    // A volume was mounted, unmounted or renamed: logs the event and examines every slot.
    void volumeEvent(const QString &event, const QString &path);
    // The machine woke: examines every slot after 15 s.
    void didWake();

    const QHash<SlotID, Status> &status() const { return status_; }
    Status statusOf(const SlotID &id) const { return status_.value(id, Status::notSet()); }
    // How many of the settings' slots are unavailable now.
    int unavailableCount() const;
    const QHash<SlotID, QDateTime> &since() const { return since_; }
    const QSet<SlotID> &inFlight() const { return inFlight_; }
    const QSet<SlotID> &mounting() const { return mounting_; }
    const QHash<SlotID, int> &mountFailures() const { return mountFailures_; }
    const QHash<SlotID, QDateTime> &nextMountTry() const { return nextMountTry_; }
    StationBrowser &stations() { return *stations_; }
    const StationBrowser &stations() const { return *stations_; }
    bool isStarted() const { return started_; }

    // The real probe: exists, is a folder, is on a network volume when it should be, can be
    // listed, and is still the recorded share and folder. Any thread.
    static ProbeResult probe(const ProbeRequest &request);
    // How many looks on threads of their own (the default way of running them) have not ended: one held
    // by a disk or server that does not answer may still be running when the program ends, and no
    // destructor may run under it then.
    static int looksStillRunning() { return looksRunning_.load(); }
    // " after <duration>" for an outage of that many seconds (at least one second, at most two
    // units), or empty without a start.
    static QString afterText(const std::optional<QDateTime> &since, const QDateTime &now) {
        return OutageText::after(since, now);
    }
    static QString durationText(qint64 seconds) { return OutageText::duration(seconds); }

signals:
    void statusChanged();
    void sinceChanged();
    void inFlightChanged();
    void mountingChanged();
    void mountFailuresChanged();
    void nextMountTryChanged();
    void timerChanged();
    void observersChanged();

private:
    static inline constinit std::atomic<int> looksRunning_{0};
    using MountOutcome = ShareRemount::Outcome;

    QDateTime now() const;
    QString label(const SlotID &id) const;
    void runDetached(std::function<void()> job);
    void armTimer();
    void checkSSH(const SlotID &id, const FolderSlot &slot);
    void finishCheck(const SlotID &id, const QString &probedPath, const ProbeResult &result);
    void finishSSHCheck(const SlotID &id, const std::optional<SSHTarget> &knocked,
                        const StationBrowser::Knock &answer);
    void finishMount(const SlotID &id, const MountOutcome &outcome);
    void recheckOthersOnShare(const SlotID &id, const QString &shareURL);
    void reconnectStep(const QDateTime &started, double timeout, std::function<void()> done);
    void setChecking(const SlotID &id);
    void setInFlight(const SlotID &id, bool on);
    void setMounting(const SlotID &id, bool on);
    void clearBackOff(const SlotID &id);

    ArchiveSettings &settings_;
    Services services_;
    std::unique_ptr<StationBrowser> stations_;
    QHash<SlotID, Status> status_;
    QHash<SlotID, QDateTime> since_;
    QSet<SlotID> inFlight_;
    QSet<SlotID> mounting_;
    QHash<SlotID, int> mountFailures_;
    QHash<SlotID, QDateTime> nextMountTry_;
    // Per slot, the cancel mark of the running examination's watchdog.
    QHash<SlotID, std::shared_ptr<bool>> watchdogs_;
    SSHRefusals sshRefusals_;
    // Slots whose next mount a person asked for: that one mount may show the login dialog.
    QSet<SlotID> askedByPerson_;
    bool started_ = false;
};
