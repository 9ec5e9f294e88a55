/*
 * Keeps two watches, the age of the last good backup and the space on the destination disk, and
 * turns their changes into log lines, notices and signals. The timer drives tick, which updates
 * the time, asks for a measurement and judges the age; recordRun ends in the same tick. A
 * measurement leaves the main thread in refreshDiskSpace and returns through applyMeasurement to
 * applyDiskSpace, which checks the level. spaceCheckOut_ allows one measurement at a time, and
 * spaceFolder_ lets followDestination tell a moved destination from other settings changes.
 */
#include "App/BackupHealth.h"

#include "Notices/Notifier.h"
#include "Platform/Clock.h"
#include "QuorLog/Log.h"
#include "Records/ByteCountText.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SetupState.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <thread>

namespace {
const QString kBackupHealthCategory = QStringLiteral("backup");
const QString kStaleNotice = QStringLiteral("stale");
const QString kDiskNotice = QStringLiteral("disk");

// A total of zero or less counts as critical, which also keeps the division away from zero. With
// 40 free of 1000 the share is 0.04 and critical; with 50 it is exactly 0.05 and not.
bool isCritical(const DiskSpace &space) {
    return space.total <= 0 || double(space.free) / double(space.total) < 0.05;
}
} // namespace

BackupHealth::BackupHealth(ArchiveSettings &settings, std::unique_ptr<HistoryStore<RunRecord>> history,
                           Services services, QObject *parent)
    : QObject(parent), settings_(settings), history_(std::move(history)), services_(std::move(services)) {
    // Set before the first tick, so readers of now() get a valid time even when start has not been
    // called.
    now_ = clockNow();
    timer_.setInterval(tickSeconds * 1000);
    // Ten seconds of slack out of sixty: a coarse timer.
    timer_.setTimerType(Qt::CoarseTimer);
    QPointer<BackupHealth> self(this);
    connect(&timer_, &QTimer::timeout, this, [self] {
        if (self)
            self->tick();
    });
    connect(history_.get(), &HistoryStoreBase::recordsChanged, this, &BackupHealth::historyChanged);
    connect(&settings_, &ArchiveSettings::slotListChanged, this, &BackupHealth::followDestination);
}

BackupHealth::~BackupHealth() = default;

QDateTime BackupHealth::clockNow() const {
    return services_.clock ? services_.clock->now() : QDateTime::currentDateTimeUtc();
}

std::optional<QDateTime> BackupHealth::lastGoodDate() const {
    if (settings_.lastSuccessfulRun())
        return settings_.lastSuccessfulRun();
    // Without a successful run the age counts from the setup, so a station that never succeeded
    // still has a date to grow old from.
    return settings_.setUpSince();
}

void BackupHealth::start() {
    // Starting an active QTimer again would restart its interval, and repeated calls could keep
    // pushing the next tick away.
    if (timer_.isActive())
        return;
    timer_.start();
    // The timer's first timeout comes only after a full interval, hence the direct call.
    tick();
}

void BackupHealth::tick() {
    const QDateTime now = clockNow();
    if (now_ != now) {
        // Everything judged below uses this stored moment, as do staleText and needsAttention
        // between ticks, so their answers agree with each other.
        now_ = now;
        emit nowChanged();
    }
    refreshDiskSpace();
    const bool setUp = SetupState(settings_, false) == SetupState::setUp;
    // Written once, at the first tick that finds the setup complete and neither date present. It
    // has to come before the alarm check, because lastGoodDate falls back on it.
    if (!settings_.setUpSince() && !settings_.lastSuccessfulRun() && setUp)
        settings_.setSetUpSince(now_);
    if (setUp && alarm.shouldNotify(lastGoodDate(), settings_.staleNoticeSent(), now_)) {
        if (const std::optional<QString> sentence = staleText()) {
            // Recorded only when there is a sentence to send; the next shouldNotify call gets this
            // date back from the settings.
            settings_.setStaleNoticeSent(now_);
            Log::shared().error(kBackupHealthCategory, QStringLiteral("alarm: ") + *sentence);
            Notifier::post(kStaleNotice, QStringLiteral("Kestrune: no backup in a while"),
                           *sentence + QStringLiteral(". Open Kestrune to see why."));
        }
    }
    // Judged apart from shouldNotify, which answers whether to send now, not whether the backup is
    // stale. The notice is taken down on the change from stale to not stale, and a setup that is
    // no longer complete counts as not stale.
    const bool isStale = setUp && alarm.state(lastGoodDate(), now_).isStale();
    if (wasStale_ && !isStale)
        Notifier::remove(kStaleNotice);
    wasStale_ = isStale;
}

std::optional<QString> BackupHealth::staleText() const {
    if (SetupState(settings_, false) != SetupState::setUp)
        return std::nullopt;
    const StaleAlarm::State state = alarm.state(lastGoodDate(), now_);
    if (!state.isStale())
        return std::nullopt;
    // The age may have been counted from the setup date; without a successful run, the sentence
    // below would claim a backup that never happened.
    if (!state.age || !settings_.lastSuccessfulRun())
        return QStringLiteral("No successful backup yet");
    return QStringLiteral("Last successful backup: ") + StaleAlarm::ageText(*state.age) +
           QStringLiteral(" ago");
}

bool BackupHealth::needsAttention() const {
    if (SetupState(settings_, false) == SetupState::setUp && alarm.state(lastGoodDate(), now_).isStale())
        return true;
    // Judged from the current measurement, not from lastDiskLevel_; with no measurement the disk
    // raises no attention.
    return space_ && isCritical(*space_);
}

std::optional<double> BackupHealth::daysUntilFull() const {
    if (!space_)
        return std::nullopt;
    QList<FillEstimator::Sample> samples;
    for (const DatePoint &point : history_->copiedBytesPoints())
        samples.append({point.date, point.value});
    return estimator.daysLeft(space_->free, samples, now_);
}

QString BackupHealth::destinationFolder() const {
    const std::optional<QString> path = settings_.slot(SlotID::destination()).path;
    // Cleaned so that "/mnt/b/" and "/mnt/b" count as one folder when compared with spaceFolder_
    // or with a returning measurement.
    return !path || path->isEmpty() ? QString() : QDir::cleanPath(*path);
}

void BackupHealth::refreshDiskSpace() {
    // A disk that does not answer thus ties up one job instead of gaining another with each tick.
    if (spaceCheckOut_)
        return;
    const QString folder = destinationFolder();
    spaceFolder_ = folder;
    if (folder.isEmpty()) {
        if (space_) {
            space_.reset();
            emit spaceChanged();
        }
        return;
    }
    spaceCheckOut_ = true;
    const Measure measure = services_.measure ? services_.measure : Measure(&DiskSpace::measure);
    // The job carries copies of the folder and the measuring function and touches the object only
    // in the queued call on the main thread. By then the object may be gone, which the QPointer
    // shows.
    QPointer<BackupHealth> self(this);
    auto job = [self, folder, measure] {
        const std::optional<DiskSpace> space = measure(folder);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, folder, space] {
                if (self)
                    self->applyMeasurement(folder, space);
            },
            Qt::QueuedConnection);
    };
    if (services_.detach)
        services_.detach(std::move(job));
    else
        std::thread(std::move(job)).detach();
}

void BackupHealth::applyMeasurement(const QString &folder, const std::optional<DiskSpace> &space) {
    if (folder == destinationFolder()) {
        applyDiskSpace(space);
        return;
    }
    // The destination changed while its old disk was measured: those numbers are another disk's.
    spaceCheckOut_ = false;
    // The flag must be cleared first, or this call would return at once and the new folder would
    // wait for the next tick.
    refreshDiskSpace();
}

void BackupHealth::followDestination() {
    // The signal stands for the whole slot list, so a change that leaves the destination where it
    // was keeps its numbers.
    if (destinationFolder() == spaceFolder_)
        return;
    // Another folder, perhaps on another disk: the numbers shown so far are not its own, and the next
    // minute's measurement is too late for the person who just chose it. The disk level stays, so that
    // the new disk's measurement clears or keeps the notice of the old one.
    if (space_) {
        space_.reset();
        emit spaceChanged();
    }
    // With a measurement of the old folder still out, this returns early; applyMeasurement then
    // finds the mismatch and measures the new folder. Before start, only the folder is noted.
    if (timer_.isActive())
        refreshDiskSpace();
    else
        spaceFolder_ = destinationFolder();
}

void BackupHealth::applyDiskSpace(const std::optional<DiskSpace> &space) {
    spaceCheckOut_ = false;
    if (space_ != space) {
        space_ = space;
        emit spaceChanged();
    }
    checkDiskSpace();
}

void BackupHealth::checkDiskSpace() {
    const DiskSpace::Level level = space_ ? space_->level(diskThresholds) : DiskSpace::Level::ok;
    // Only a change of level goes further, so a disk that stays critical is not logged again at
    // each tick.
    if (level == lastDiskLevel_)
        return;
    if (!space_) {
        lastDiskLevel_ = level;
        return;
    }
    const QString amounts = ByteCountText::fileSize(space_->free) + QStringLiteral(" free of ") +
                            ByteCountText::fileSize(space_->total);
    const std::optional<QString> kept = keptFilesText();
    if (level == DiskSpace::Level::critical) {
        Log::shared().error(kBackupHealthCategory, QStringLiteral("destination disk nearly full: ") +
                                                       amounts +
                                                       (kept ? QStringLiteral(" — ") + *kept : QString()));
        postDiskNotice();
    } else {
        if (lastDiskLevel_ == DiskSpace::Level::critical)
            Notifier::remove(kDiskNotice);
        // Logged only on the way down from ok; a disk that recovers from critical to low is not
        // "getting full".
        if (level == DiskSpace::Level::low && lastDiskLevel_ == DiskSpace::Level::ok)
            Log::shared().info(kBackupHealthCategory,
                               QStringLiteral("destination disk getting full: ") + amounts);
    }
    lastDiskLevel_ = level;
}

void BackupHealth::postDiskNotice() {
    if (!space_)
        return;
    const QString amounts = ByteCountText::fileSize(space_->free) + QStringLiteral(" free of ") +
                            ByteCountText::fileSize(space_->total);
    const std::optional<QString> kept = keptFilesText();
    Notifier::post(kDiskNotice, QStringLiteral("Kestrune: backup disk nearly full"),
                   amounts + QStringLiteral(". Backups stop when it is full.") +
                       (kept ? QLatin1Char(' ') + *kept + QLatin1Char('.') : QString()));
}

std::optional<QString> BackupHealth::keptFilesText() const {
    return KeptFiles::summaryText(keptFiles_);
}

void BackupHealth::setKeptFiles(const QList<KeptFiles> &kept) {
    if (kept == keptFiles_)
        return;
    keptFiles_ = kept;
    // The space itself is unchanged, but texts built from it also name the kept files and have to
    // be read again.
    emit spaceChanged();
    // The stations' folders are read apart from the disk: a notice already out names them too.
    if (lastDiskLevel_ == DiskSpace::Level::critical)
        postDiskNotice();
}

bool BackupHealth::isSuccessful(const RunRecord &record) {
    if (record.stopped || record.sources.isEmpty())
        return false;
    for (const RunRecord::Source &source : record.sources) {
        if (source.failure)
            return false;
    }
    return true;
}

void BackupHealth::recordRun(const RunRecord &record) {
    history_->add(record);
    // A run that failed or was stopped still enters the history but does not move the date. The
    // date is set before tick, so a good run ends the stale state in that same tick.
    if (isSuccessful(record))
        settings_.setLastSuccessfulRun(record.ended);
    tick();
}
