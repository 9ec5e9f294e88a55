/*
 * Keeps the list of stations that send into this Backup Station, and tells of changes by signals,
 * log lines and notices. A timer, a folder watch or a caller asks for a rescan; the slow disk work
 * runs on a detached thread, and its results come back to the application's thread as one queued
 * job. That job hands them to the apply methods, which compare them with what the last scan left
 * in the members, so that a lasting state is not reported again at each scan. Their order matters,
 * since later ones read what earlier ones stored. At most one scan is under way at a time.
 */
#include "RemoteStation/SendingStations.h"

#include "Platform/Clock.h"
#include "Platform/RegularFiles.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/ActivityLogTail.h"
#include "RemoteStation/FolderTreeWatch.h"
#include "RemoteStation/SendRecords.h"
#include "RemoteStation/StationDayTime.h"
#include "RemoteStation/StationJson.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <thread>

namespace {

const QString kSendingStationsCategory = QStringLiteral("receive");

using LogEscape::esc;

// The station folders of the stations paired here now: those their lines in authorized_keys name.
QSet<QString> pairedFolders(const std::string &home) {
    // A file that can't be read counts as an empty one: no folder is paired, and pairedGoneDisks
    // then tells of no disk.
    const std::optional<QByteArray> keys = RegularFiles::readAll(
        QString::fromStdString(home) + QStringLiteral("/.ssh/authorized_keys"), 16 * 1024 * 1024);
    // Takes the third quoted argument of the forced command: a line beginning command="/bin/sh 'a'
    // 'b' '/srv/in/x'" and holding " kestrune-station:" further on gives /srv/in/x. Ordinary login
    // keys don't match and are passed over. The pattern has to change together with whatever
    // writes these lines.
    static const QRegularExpression command(
        QStringLiteral("^command=\"/bin/sh '[^']*' '[^']*' '([^']*)'\".* kestrune-station:"));
    QSet<QString> folders;
    for (const QString &line : QString::fromUtf8(keys.value_or(QByteArray())).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = command.match(line);
        if (match.hasMatch())
            folders.insert(match.captured(1));
    }
    return folders;
}

// A record outlives the pairing that made it: only the folders of stations paired now are told of.
std::vector<StationFolderDisk::Gone> pairedGoneDisks(const std::string &home) {
    const QSet<QString> paired = pairedFolders(home);
    std::vector<StationFolderDisk::Gone> gone;
    // With nobody paired, no record could pass the test below, so the records are not looked up at
    // all.
    if (paired.isEmpty())
        return gone;
    for (StationFolderDisk::Gone &one : StationFolderDisk::goneIn(home)) {
        // The folder is compared as text, so it counts only when the record and the key's line
        // spell the path the same way.
        if (paired.contains(QString::fromStdString(one.folder)))
            gone.push_back(std::move(one));
    }
    return gone;
}

} // namespace

QString SendingStations::Station::displayName() const {
    // The key stands in when the check-in carries no station name, so notices and log lines still
    // have something to call it.
    return checkIn.station.isEmpty() ? key : checkIn.station;
}

// For example, 1 file sent and 2 failures read "1 file, 2 failed"; without failures the second
// part is left out.
QString SendingStations::Station::summary() const {
    QString text =
        checkIn.filesSent == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(checkIn.filesSent);
    if (checkIn.failures >= 1)
        text += QStringLiteral(", %1 failed").arg(checkIn.failures);
    return text;
}

// Builds one line per fact. The lines on a missed check-in and on kept files appear only when they
// apply, so a line's position in the text is not fixed.
QString SendingStations::Station::helpText(const QDateTime &now) const {
    QStringList lines;
    lines << displayName() + QStringLiteral(" — sends here");
    if (stale)
        lines << QStringLiteral("No check-in for ") + StaleAlarm::ageText(staleAge.value_or(0));
    lines << QStringLiteral("Last check-in: ") + StationDayTime::dayTimeSecondsText(checkIn.finished, now);
    lines << summary() + (checkIn.ok ? QString() : QStringLiteral(" — the send reported a problem"));
    lines << QStringLiteral("From ") + checkIn.stationHost + QStringLiteral(", Kestrune ") +
                 checkIn.appVersion;
    lines << (disk.isEmpty() ? folder : folder + QStringLiteral(" — on ") + disk);
    if (keptFolder)
        lines << QStringLiteral("Files that sends replaced are kept in ") + *keptFolder;
    return lines.join(QLatin1Char('\n'));
}

// Only stores what it is given: nothing is scanned or watched until start or rescan is called.
SendingStations::SendingStations(StaleAlarm alarm, Destination destination, QString logPath,
                                 std::shared_ptr<UserDefaults> defaults, Notify notify,
                                 ClearNotice clearNotice, QObject *parent)
    : SendingWatch(parent), alarm_(alarm), destination_(std::move(destination)), logPath_(std::move(logPath)),
      defaults_(std::move(defaults)), notify_(std::move(notify)), clearNotice_(std::move(clearNotice)) {}

// The other constructor takes no copy folders, so they are set here after it has run; without them
// rescan passes the scanner an empty list.
SendingStations::SendingStations(const SendingWatch::Config &config, QObject *parent)
    : SendingStations(config.alarm, config.destination, config.logPath, config.defaults, config.notify,
                      config.clearNotice, parent) {
    copyFolders_ = config.copyFolders;
}

// Does not wait for a scan under way: its thread holds copies and a QPointer, and the queued job
// returns early once that pointer is null.
SendingStations::~SendingStations() = default;

bool SendingStations::hasStaleStations() const {
    return std::any_of(stations_.cbegin(), stations_.cend(),
                       [](const Station &station) { return station.stale; });
}

QList<SendingStationInfo> SendingStations::sendingStations() const {
    // One time for the whole list, so that every help text is worded against the same moment.
    const QDateTime current = now();
    QList<SendingStationInfo> list;
    list.reserve(stations_.size());
    for (const Station &station : stations_) {
        SendingStationInfo info;
        info.key = station.key;
        info.folderName = station.folderName;
        info.station = station.checkIn.station;
        info.stationHost = station.checkIn.stationHost;
        // The check-in counts in 64 bits and the row's info in an int: a negative count becomes 0
        // and one too large becomes the int maximum, instead of wrapping round.
        info.failures = int(std::clamp<qint64>(station.checkIn.failures, 0, std::numeric_limits<int>::max()));
        info.ok = station.checkIn.ok;
        info.sendingNow = station.sendingNow;
        info.stale = station.stale;
        info.helpText = station.helpText(current);
        list.append(info);
    }
    return list;
}

QDateTime SendingStations::now() const {
    return clock_ ? clock_->now() : QDateTime::currentDateTimeUtc();
}

QList<SendingStations::Station> SendingStations::staleStations() const {
    QList<Station> stale;
    for (const Station &station : stations_) {
        if (station.stale)
            stale.append(station);
    }
    return stale;
}

QStringList SendingStations::staleWarnings() const {
    QStringList warnings;
    for (const Station &station : stations_) {
        if (station.stale)
            warnings << station.displayName() + QStringLiteral(": no check-in for ") +
                            StaleAlarm::ageText(station.staleAge.value_or(0));
    }
    return warnings;
}

bool SendingStations::isWatching() const {
    return watch_ && watch_->isRunning();
}

void SendingStations::start() {
    // The timer doubles as the mark that start has run, so a second call changes nothing.
    if (timer_)
        return;
    timer_ = new QTimer(this);
    timer_->setInterval(60000);
    // The platform's coarse timers allow about 5 % of slack, the nearest to the 10 s tolerance.
    timer_->setTimerType(Qt::CoarseTimer);
    connect(timer_, &QTimer::timeout, this, &SendingStations::rescan);
    timer_->start();
    // The first scan runs at once; the timer alone would leave the list empty for its first
    // minute.
    rescan();
}

// Collects the inputs on the calling thread, scans on another and applies the results back here.
// Without a destination there is nothing to scan: empty results are applied at once, so the list
// empties before this returns.
void SendingStations::rescan() {
    // A change seen while a scan is under way may lie where that scan has already looked: one more
    // follows it.
    if (scanning_) {
        // A flag, not a count: ten requests during one scan lead to a single further scan.
        rescanAfterScan_ = true;
        return;
    }
    const std::optional<QString> path = destination_ ? destination_() : std::nullopt;
    // Comes before the test for an empty path, so that the watch on the former destination is
    // stopped also when no new one follows.
    watch(path);
    if (!path || path->isEmpty()) {
        applyCopiedCheckIns({});
        // This leaves keptSends_ as an empty set, which is why the reset has to come after it:
        // against an empty set, each send folder of the next destination would be logged as new.
        applyKeptFiles({}, {});
        // The sends' folders found in the next destination are that destination's, not new ones.
        keptSends_.reset();
        applyFolders({}, {});
        applyBrokenRecords({});
        apply({}, {}, {}, now());
        return;
    }
    scanning_ = true;
    // The thread gets copies of all it needs. It must not read the members, which may change, or
    // go away with the model, while it runs.
    const QString root = *path;
    const QString logPath = logPath_;
    const QDateTime taskNow = now();
    const QStringList copies = copyFolders_ ? copyFolders_() : QStringList();
    const std::string home = QDir::homePath().toStdString();
    QPointer<SendingStations> self(this);
    // A thread of its own, not the shared pool: a destination that stops answering holds it, and the
    // pool is waited for at exit.
    std::thread([root, logPath, taskNow, copies, home, self] {
        CheckInScanner scanner;
        scanner.setCopyFolders(copies);
        const CheckInScanner::Result scanned = scanner.scan(root);
        const QList<ActivityLogTail::Event> events = ActivityLogTail::read(logPath, logTailBytes);
        const QSet<QString> active = ActivityLogTail::activeNames(events, taskNow, activeWithin);
        const std::vector<StationFolderDisk::Gone> gone = pairedGoneDisks(home);
        // Which disk each folder is held to is asked here, on the scan's thread, and carried over
        // by folder path; apply later looks it up by the same path.
        QHash<QString, QString> disks;
        for (const CheckInScanner::Found &found : scanned.found)
            disks.insert(found.folder,
                         QString::fromStdString(StationFolderDisk::heldTo(found.folder.toStdString(), home)));
        // Without an application object there is no event loop to hand the results to, as when the
        // program is ending, so they are dropped.
        QCoreApplication *application = QCoreApplication::instance();
        if (!application)
            return;
        // Posted to the application object, not to the model, which may be gone by now. Whether it
        // still exists is asked only inside the job, on the application's thread.
        QMetaObject::invokeMethod(
            application,
            [self, scanned, active, gone, disks] {
                SendingStations *model = self.data();
                if (!model)
                    return;
                // Must be lowered before the rescan at the end of this job; otherwise that call
                // would take the scan for still running and only set the flag again.
                model->scanning_ = false;
                model->applyCopiedCheckIns(scanned.copiedCheckInFolders);
                // keptBytes runs parallel to keptFolders, so both are read with the same index.
                // Each send's folder is given to the kept folder that is its direct parent:
                // /in/kept/run1 counts for /in/kept under the name run1.
                QList<KeptFiles> kept;
                for (qsizetype i = 0; i < scanned.keptFolders.size(); ++i) {
                    const QString &folder = scanned.keptFolders.at(i);
                    QStringList runs;
                    for (const QString &send : scanned.keptSends)
                        if (QFileInfo(send).path() == folder)
                            runs << QFileInfo(send).fileName();
                    kept.append(KeptFiles::of(folder, scanned.keptBytes.value(i), runs));
                }
                // The kept files go first because applyFolders looks up in them whose sends
                // replaced the files. The disks and folders must in turn be stored before apply,
                // which copies them into each station.
                model->applyKeptFiles(kept, scanned.keptSends);
                model->applyGoneDisks(gone);
                model->applyFolderDisks(disks);
                model->applyFolders(scanned.brokenCheckInFolders, scanned.keptFolders);
                model->applyBrokenRecords(scanned.brokenRecords);
                // The time is read anew: a scan of a slow disk can take long, and ages counted
                // from its start would be too small.
                model->apply(scanned.found, scanned.unreadable, active, model->now());
                if (model->rescanAfterScan_) {
                    // Lowered before the call, so that requests arriving during the new scan can
                    // raise it again.
                    model->rescanAfterScan_ = false;
                    model->rescan();
                }
            },
            Qt::QueuedConnection);
    }).detach();
}

void SendingStations::watch(const std::optional<QString> &path) {
    // An unchanged path keeps its watch. As each rescan calls this, the watch would otherwise be
    // torn down and set up again every minute.
    if (path == watchedPath_)
        return;
    if (watch_)
        watch_->stop();
    watch_.reset();
    watchedPath_ = path;
    // A folder that is not there yet gets no watch until the destination changes; the timer goes on.
    // Whether it is there is the watch's worker's to find: the destination's disk may not answer.
    if (!path || path->isEmpty())
        return;
    QPointer<SendingStations> self(this);
    // The rescan is queued, so that a watch replaced by it is never destroyed inside its own callback.
    // A station folder that came while the watch was taking hold is found by one more scan once it holds.
    const auto rescanSoon = [self] {
        if (self)
            QMetaObject::invokeMethod(self.data(), &SendingStations::rescan, Qt::QueuedConnection);
    };
    watch_ = FolderTreeWatch::make(*path, watchLatency, rescanSoon, rescanSoon);
}

// Reads back when each station was last told of as overdue, by station key. Without defaults or a
// stored dictionary the result is empty, and apply treats each station as one without an earlier
// notice.
QHash<QString, QDateTime> SendingStations::loadNotices() const {
    QHash<QString, QDateTime> notices;
    const auto stored = defaults_ ? defaults_->dictionaryForKey(noticeKey) : std::nullopt;
    if (!stored)
        return notices;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        const QVariant &value = it.value();
        const bool numeric = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong ||
                             value.typeId() == QMetaType::Int || value.typeId() == QMetaType::ULongLong ||
                             value.typeId() == QMetaType::UInt;
        // Anything but a dictionary of numbers counts as no bookkeeping at all.
        if (!numeric)
            return {};
        // One number that makes no date discards the whole dictionary, as a wrong type does above:
        // a good entry beside a bad one is not kept.
        const auto date = StationJson::fromReferenceSeconds(value.toDouble());
        if (!date)
            return {};
        notices.insert(it.key(), *date);
    }
    return notices;
}

void SendingStations::storeNotices(const QHash<QString, QDateTime> &notices) {
    if (!defaults_)
        return;
    // With no notices left the key itself is removed, so no empty dictionary stays in the
    // settings.
    if (notices.isEmpty()) {
        defaults_->remove(noticeKey);
        return;
    }
    QVariantMap stored;
    for (auto it = notices.cbegin(); it != notices.cend(); ++it)
        stored.insert(it.key(), StationJson::referenceSeconds(it.value()));
    defaults_->set(noticeKey, stored);
}

// Rebuilds the station list from one scan, then logs, notifies and stores only what differs from
// before. It reads folderDisks_ and keptFolders_, so those must already hold this scan's values.
void SendingStations::apply(const QList<CheckInScanner::Found> &found, const QStringList &unreadable,
                            const QSet<QString> &active, const QDateTime &now) {
    // The stored state is kept beside the working copy, so that the settings are written at the
    // end only if a notice was added or removed.
    const QHash<QString, QDateTime> storedNotices = loadNotices();
    QHash<QString, QDateTime> notices = storedNotices;
    QList<Station> list;
    for (const CheckInScanner::Found &record : found) {
        // Seconds since the check-in, with its fraction: one that finished 90,500 ms ago gives
        // 90.5. A sender whose clock runs ahead gives a negative age.
        const double age = double(record.record.finished.msecsTo(now)) / 1000.0;
        Station station;
        station.key = record.key;
        station.folderName = record.folderName;
        station.folder = record.folder;
        station.checkIn = record.record;
        station.disk = folderDisks_.value(record.folder);
        // The log may name a station by its key or by the name in its check-in, so either one
        // marks it as sending.
        station.sendingNow = active.contains(record.key) || active.contains(record.record.station);
        station.stale = age > alarm_.threshold;
        // Set only for a stale station, which is why its readers fall back to 0.
        if (station.stale)
            station.staleAge = age;
        const QString kept = record.folder + QLatin1Char('/') + SendRecords::keptFolderName;
        if (keptFolders_.contains(kept))
            station.keptFolder = kept;
        list.append(station);
        logState(station);

        const auto lastNotice = notices.constFind(station.key);
        const std::optional<QDateTime> noticeTime =
            lastNotice == notices.constEnd() ? std::nullopt : std::optional<QDateTime>(*lastNotice);
        if (alarm_.shouldNotify(station.checkIn.finished, noticeTime, now)) {
            // The time is noted even when no notify function is set. It goes back into
            // shouldNotify at the next scan as the last notice for this station.
            notices.insert(station.key, now);
            const QString name = station.displayName();
            if (notify_)
                notify_(QStringLiteral("sending-") + station.key,
                        QStringLiteral("Kestrune: ") + name + QStringLiteral(" hasn’t sent in a while"),
                        QStringLiteral("No check-in from ") + name + QStringLiteral(" for ") +
                            StaleAlarm::ageText(station.staleAge.value_or(0)) + QStringLiteral(". Last: ") +
                            StationDayTime::dayTimeSecondsText(station.checkIn.finished, now) +
                            QStringLiteral("."));
        } else if (!station.stale && notices.contains(station.key)) {
            // The station has checked in again: forgetting the time lets a later lapse start
            // afresh, and the notice is withdrawn under the same "sending-" identifier it was
            // posted with. A station still stale but not due for a notice keeps its time.
            notices.remove(station.key);
            if (clearNotice_)
                clearNotice_(QStringLiteral("sending-") + station.key);
        }
    }

    QSet<QString> listedKeys;
    for (const Station &station : list)
        listedKeys.insert(station.key);
    // Forgets the stations that are no longer listed, so that one coming back is logged as new.
    // erase returns the next entry, so the iterator moves on by itself only in the other branch.
    for (auto it = logged_.begin(); it != logged_.end();) {
        if (!listedKeys.contains(it.key())) {
            Log::shared().info(kSendingStationsCategory,
                               esc(it.key()) + QStringLiteral(": check-in file gone — no longer listed"));
            it = logged_.erase(it);
        } else {
            ++it;
        }
    }
    // Logged once for as long as the file stays unreadable. After a scan that could read it, a new
    // failure is logged again.
    for (const QString &key : unreadable) {
        if (!unreadable_.contains(key))
            Log::shared().error(kSendingStationsCategory,
                                esc(key) + QStringLiteral(": check-in file could not be read (being "
                                                          "written, or another version)"));
    }
    unreadable_ = QSet<QString>(unreadable.cbegin(), unreadable.cend());

    if (notices != storedNotices)
        storeNotices(notices);
    // The new list is in place before the signal, so that receivers asking for the stations get
    // it. rescanned follows each time, changed or not, for those that wait for a scan to end.
    if (list != stations_) {
        stations_ = list;
        emit stationsChanged();
    }
    emit rescanned();
}

namespace {

// The same text serves the log, the notice and folderProblems, so that all three read alike.
QString brokenCheckInText(const QString &path) {
    return path + QStringLiteral(" is not a folder (a link?) — stations that send there can’t send or check "
                                 "in until it is removed; Kestrune makes the folder again at their next "
                                 "check-in");
}

// In the words the stations get: the person at the Backup Station reads what the stations were told.
QString goneDiskText(const StationFolderDisk::Gone &gone) {
    return QStringLiteral("Remote Stations can’t send: ") + QString::fromStdString(gone.problem) +
           QLatin1Char('.');
}

// The station folder is the one that holds the receiving folder that holds the record kept aside.
QString brokenRecordText(const QString &kept) {
    // Goes up two levels: for /in/anna/receiving/record.kept the inner path is /in/anna/receiving
    // and the outer one /in/anna.
    const QString stationFolder = QFileInfo(QFileInfo(kept).path()).path();
    return QStringLiteral(
               "The record of which station placed which photo in %1 was damaged. The receive helper "
               "kept it in %2 and began a new one, in which every photo already there keeps its "
               "name: a photo of the same name that a station sends goes beside it. Nothing was "
               "lost. Remove %2 once you have read this.")
        .arg(stationFolder, kept);
}

} // namespace

QStringList SendingStations::folderProblems() const {
    QStringList problems;
    for (const QString &path : brokenCheckInFolders_)
        problems << brokenCheckInText(path);
    for (const StationFolderDisk::Gone &gone : goneDisks_)
        problems << goneDiskText(gone);
    for (const QString &kept : brokenRecords_)
        problems << brokenRecordText(kept);
    return problems;
}

// Compares the scan's records with those of the last one: a new path is logged and notified, a
// path no longer there has its notice withdrawn. The path is part of the identifier, so several
// damaged records keep separate notices.
void SendingStations::applyBrokenRecords(const QStringList &kept) {
    for (const QString &path : kept) {
        if (brokenRecords_.contains(path))
            continue;
        Log::shared().error(kSendingStationsCategory, esc(brokenRecordText(path)));
        if (notify_)
            notify_(QStringLiteral("sending-record-") + path,
                    QStringLiteral("Kestrune: a record of the stations’ photos was damaged"),
                    brokenRecordText(path));
    }
    for (const QString &path : brokenRecords_) {
        if (!kept.contains(path) && clearNotice_)
            clearNotice_(QStringLiteral("sending-record-") + path);
    }
    // Compared before the assignment, which would make the two equal; the signal comes after it,
    // so that folderProblems already gives the new texts.
    const bool changed = kept != brokenRecords_;
    brokenRecords_ = kept;
    if (changed)
        emit stationsChanged();
}

void SendingStations::applyGoneDisks(const std::vector<StationFolderDisk::Gone> &gone) {
    const auto noticeId = [](const StationFolderDisk::Gone &g) {
        return QStringLiteral("sending-disk-") + QString::fromStdString(g.folder);
    };
    for (const StationFolderDisk::Gone &now : gone) {
        // Compares the whole record, not just the folder: if the problem of a missing disk
        // changes, it is logged again and notified under the same identifier.
        if (std::find(goneDisks_.cbegin(), goneDisks_.cend(), now) != goneDisks_.cend())
            continue;
        Log::shared().error(kSendingStationsCategory, esc(goneDiskText(now)));
        if (notify_)
            notify_(noticeId(now), QStringLiteral("Kestrune: the archive disk of Remote Stations is gone"),
                    goneDiskText(now));
    }
    for (const StationFolderDisk::Gone &before : goneDisks_) {
        // Here the folder alone decides. A folder still listed with a different problem has not
        // come back, so its notice stays and no return is logged.
        const bool still = std::any_of(gone.cbegin(), gone.cend(), [&](const StationFolderDisk::Gone &g) {
            return g.folder == before.folder;
        });
        if (still)
            continue;
        Log::shared().info(kSendingStationsCategory, esc(QString::fromStdString(before.folder)) +
                                                         QStringLiteral(" is on its disk again"));
        if (clearNotice_)
            clearNotice_(noticeId(before));
    }
    const bool changed = gone != goneDisks_;
    goneDisks_ = gone;
    if (changed)
        emit stationsChanged();
}

// Stores the broken check-in folders and the kept folders of one scan. Only the broken ones decide
// on the signal here; the kept ones reach the stations through apply, which must run afterwards.
void SendingStations::applyFolders(const QStringList &brokenCheckInFolders, const QStringList &keptFolders) {
    for (const QString &path : brokenCheckInFolders) {
        if (brokenCheckInFolders_.contains(path))
            continue;
        Log::shared().error(kSendingStationsCategory, esc(brokenCheckInText(path)));
        // The title names the folder that holds the broken one: for /srv/in/checkins it says "in".
        if (notify_)
            notify_(QStringLiteral("sending-folder-") + path,
                    QStringLiteral("Kestrune: stations can’t send into ") + QFileInfo(path).dir().dirName(),
                    brokenCheckInText(path));
    }
    for (const QString &path : brokenCheckInFolders_) {
        if (brokenCheckInFolders.contains(path))
            continue;
        Log::shared().info(kSendingStationsCategory, esc(path) + QStringLiteral(" is a folder again"));
        if (clearNotice_)
            clearNotice_(QStringLiteral("sending-folder-") + path);
    }
    for (const QString &path : keptFolders) {
        if (keptFolders_.contains(path))
            continue;
        // Finds who replaced the files in the list that applyKeptFiles stored just before. Without
        // an entry for this folder the line says only "sends".
        const auto found = std::find_if(keptFiles_.cbegin(), keptFiles_.cend(),
                                        [&path](const KeptFiles &kept) { return kept.folder == path; });
        const QString who =
            found == keptFiles_.cend() ? QStringLiteral("sends") : KeptFiles::replacedBy({*found});
        Log::shared().info(
            kSendingStationsCategory,
            esc(path) + QStringLiteral(": files that ") + who +
                QStringLiteral(" replaced (another file of the same name arrived) are kept here"));
    }
    const bool changed = brokenCheckInFolders != brokenCheckInFolders_;
    brokenCheckInFolders_ = brokenCheckInFolders;
    keptFolders_ = keptFolders;
    if (changed)
        emit stationsChanged();
}

// Such folders are only logged, without a notice or a signal, and once for as long as they stay in
// the scan's results.
void SendingStations::applyCopiedCheckIns(const QStringList &folders) {
    for (const QString &path : folders) {
        if (!copiedCheckInFolders_.contains(path))
            Log::shared().info(kSendingStationsCategory,
                               esc(path) + QStringLiteral(": check-in records in a backup's copy of a folder "
                                                          "that stations send into — they list no station "
                                                          "here"));
    }
    copiedCheckInFolders_ = folders;
}

void SendingStations::applyKeptFiles(const QList<KeptFiles> &kept, const QStringList &sends) {
    const QSet<QString> current(sends.cbegin(), sends.cend());
    // Unset until a first scan of this destination has been applied. That scan only records what
    // is there, so send folders from earlier days are not logged as new at each start.
    if (keptSends_) {
        for (const QString &path : sends) {
            if (keptSends_->contains(path))
                continue;
            // The receive helper names it "<date>_<time>_<station>_<process>", a backup of this computer
            // "<date>_<time>_<archive folder>_backup" (and "…_backup-2" on for a run's further sources).
            static const QRegularExpression form(
                QStringLiteral("\\A\\d{4}-\\d{2}-\\d{2}_\\d{6}_(.+)_\\d+\\z"));
            // Both patterns must match the whole name. "2000-01-02_030405_photos_backup-2" gives
            // "photos", and with the other form "2000-01-02_030405_my_mac_77" gives "my_mac", as
            // the greedy group keeps inner underscores. A name fitting neither is logged as "a
            // send".
            static const QRegularExpression backupForm(
                QStringLiteral("\\A\\d{4}-\\d{2}-\\d{2}_\\d{6}_(.+)_backup(?:-\\d+)?\\z"));
            const QString folderName = QFileInfo(path).fileName();
            const QRegularExpressionMatch match = form.match(folderName);
            const QRegularExpressionMatch backup = backupForm.match(folderName);
            const QString who = backup.hasMatch()  ? QStringLiteral("the backup into ") + backup.captured(1)
                                : match.hasMatch() ? match.captured(1) + QStringLiteral("’s send")
                                                   : QStringLiteral("a send");
            Log::shared().info(kSendingStationsCategory,
                               esc(path) + QStringLiteral(": ") + esc(who) +
                                   QStringLiteral(" replaced files of the same name — they are kept here"));
        }
    }
    // Stored before the early return, so that the next scan is compared with this one even when
    // the kept files themselves are unchanged.
    keptSends_ = current;
    if (kept == keptFiles_)
        return;
    keptFiles_ = kept;
    emit keptFilesChanged();
}

// Writes at most one line per call, and none while finish time, stale mark and sending mark all
// stay as they were. The tests below are in order of precedence: first sight, newly stale, then a
// new check-in or a send begun.
void SendingStations::logState(const Station &station) {
    const Logged state{station.checkIn.finished, station.stale, station.sendingNow};
    const auto previous = logged_.constFind(station.key);
    if (previous != logged_.constEnd() && *previous == state)
        return;
    // The former state is copied out before the insert, which overwrites that entry and may
    // invalidate the iterator to it.
    const std::optional<Logged> before =
        previous == logged_.constEnd() ? std::nullopt : std::optional<Logged>(*previous);
    logged_.insert(station.key, state);

    const QString name = esc(station.displayName());
    // For example "3 files, 1 failed, had problems", or "3 files, ok" when the check-in is ok and
    // counts no failure.
    const QString outcome =
        station.summary() + QStringLiteral(", ") +
        (station.checkIn.ok && station.checkIn.failures < 1 ? QStringLiteral("ok")
                                                            : QStringLiteral("had problems"));
    const QString ageText = StaleAlarm::ageText(station.staleAge.value_or(0));
    if (!before) {
        QString line = name + QStringLiteral(": sends here — last check-in ") +
                       StationDayTime::dayTimeSecondsText(station.checkIn.finished, now()) +
                       QStringLiteral(": ") + outcome;
        if (station.stale)
            line += QStringLiteral(" — no check-in for ") + ageText;
        Log::shared().info(kSendingStationsCategory, line);
        return;
    }
    // Only the step into stale is logged as an error; while the station stays stale, further scans
    // don't repeat it.
    if (station.stale && !before->stale) {
        Log::shared().error(kSendingStationsCategory, name + QStringLiteral(": no check-in for ") + ageText);
        return;
    }
    // Covers a station that is not sending or was sending already. Here only a new finish time is
    // worth a line, so a send that merely ended is passed over until its check-in arrives.
    if (!station.sendingNow || before->sending) {
        if (before->finished == station.checkIn.finished)
            return;
        Log::shared().info(kSendingStationsCategory, name + QStringLiteral(" checked in: ") + outcome);
        return;
    }
    Log::shared().info(kSendingStationsCategory, name + QStringLiteral(": sending now"));
}
