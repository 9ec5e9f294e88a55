/*
 * Carries a backup request from its trigger to a stored run record and drives the tray icon beside
 * it. A request passes through queued or callback steps: reconnect folders, refresh volume facts,
 * check for refusal reasons, then start sources on worker threads. Workers get copies of their
 * inputs and report back through queued calls, so model state changes on the main thread and needs
 * no locks. The current run pointer decides which reports still count. The preparing and running
 * flags keep a second request out, and the repeat timer is armed again once both are clear.
 */
#include "App/AppModel.h"

#include "Admin/AdminLock.h"
#include "Admin/LegacySettings.h"
#include "App/BackupRun.h"
#include "App/FolderMenuLine.h"
#include "App/Relauncher.h"
#include "App/RepeatTimer.h"
#include "App/RunPlan.h"
#include "App/RunProgressText.h"
#include "App/RunTally.h"
#include "App/RunURL.h"
#include "App/SSHRefusalNotes.h"
#include "App/SetupStateText.h"
#include "App/VolumeFactsCache.h"
#include "Monitor/DelayedCalls.h"
#include "Monitor/QtDelayedCalls.h"
#include "Notices/Notifier.h"
#include "Platform/Clock.h"
#include "Platform/FileRevealer.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Records/HistoryStore.h"
#include "Records/RunRecord.h"
#include "Records/TimeTexts.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHStation.h"
#include "Settings/SlotLabels.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

const QString kBackup = QStringLiteral("backup");
// The refusal notice and the problems notice are both posted under this one id.
const QString kRunNotice = QStringLiteral("run");

// A QPointer reads null once its object is destroyed, so the pointer kept here cannot outlive the
// model it names.
QPointer<AppModel> &currentModel() {
    static QPointer<AppModel> model;
    return model;
}

// Stores the value; false when the field held it already, so that nothing is announced.
template <typename Field, typename Value> bool replaced(Field &field, Value &&value) {
    if (field == value)
        return false;
    field = std::forward<Value>(value);
    return true;
}

} // namespace

// Services not set here stay empty or null, and the model then uses its own fallback for each,
// such as a detached thread per job or QCoreApplication::quit.
AppModel::Services AppModel::Services::fromPlatform(const Platform &platform) {
    Services services;
    services.defaults = platform.userDefaults(Scheduler::bundleIdentifier);
    services.legacySuite = platform.userDefaults(LegacySettings::siblingBundleID);
    services.clock = platform.clock;
    services.monitor = FolderMonitor::servicesFrom(platform);
    services.health.clock = platform.clock;
    services.fileRevealer = platform.fileRevealer;
    services.scheduler.jobs = platform.scheduledJobs;
    // Qt can give this path only after the application object has been constructed, so build the
    // services after it.
    services.scheduler.thisCopyPath = QCoreApplication::applicationFilePath();
    services.scheduler.openDomain = platform.userDefaults;
    return services;
}

// The order of construction matters: the settings come first because the monitor and the health
// are built on them, and the machinery starts last, when every member it uses exists.
AppModel::AppModel(bool startsBackupMachinery, Services services, QObject *parent)
    : QObject(parent), services_(std::move(services)), startsBackupMachinery_(startsBackupMachinery) {
    if (!services_.delays)
        services_.delays = std::make_shared<QtDelayedCalls>();
    settings_ = std::make_unique<ArchiveSettings>(services_.defaults, services_.clock, services_.labels);

    // The import runs before the change callback is set below, so the values it writes are not
    // passed to handleSettingChange.
    if (startsBackupMachinery_ && services_.defaults) {
        const LegacySettings::PickedSlotMaker picked =
            services_.monitor.pickedSlot ? LegacySettings::PickedSlotMaker(services_.monitor.pickedSlot)
                                         : LegacySettings::PickedSlotMaker(&LegacySettings::pickedSlot);
        LegacySettings::firstLaunchImport(*settings_, *services_.defaults, services_.legacySuite.get(),
                                          picked);
    }

    // The callbacks hold this guarded pointer instead of a bare this, because they are kept by
    // other objects and have to check that the model still exists.
    QPointer<AppModel> self(this);
    settings_->setOnChange([self](const QString &line) {
        if (self)
            self->handleSettingChange(line);
    });

    // A check supplied by the caller is kept; only an empty one is filled in with the known hosts
    // check.
    if (!services_.monitor.hostKeyRecordProblem)
        services_.monitor.hostKeyRecordProblem = [] {
            return SSHStation::knownHostsProblem(SSHKey::knownHostsURL());
        };
    monitor_ = std::make_unique<FolderMonitor>(*settings_, services_.monitor);
    const QString historyPath =
        services_.historyPath.isEmpty() ? RunRecord::historyFilePath() : services_.historyPath;
    health_ = std::make_unique<BackupHealth>(
        *settings_, std::make_unique<HistoryStore<RunRecord>>(historyPath, RunRecord::historyLimit),
        services_.health);

    SendingWatch::Config config;
    config.destination = [self]() -> std::optional<QString> {
        return self ? self->destinationPath() : std::nullopt;
    };
    config.logPath = QDir::homePath() + QStringLiteral("/Library/Logs/Quor/receive-push.log");
    config.defaults = services_.defaults;
    config.notify = [](const QString &id, const QString &title, const QString &body) {
        Notifier::post(id, title, body);
    };
    config.clearNotice = [](const QString &id) { Notifier::remove(id); };
    config.copyFolders = [self]() -> QStringList {
        QStringList names;
        if (!self)
            return names;
        // Collects each folder name once and leaves out empty ones: sources that save to "Docs",
        // "" and "Docs" give a list with the single entry "Docs".
        for (const SlotID &id : self->settings_->sourceIDs()) {
            const QString name = self->settings_->slot(id).savesToName();
            if (!name.isEmpty() && !names.contains(name))
                names << name;
        }
        return names;
    };
    if (services_.makeSending)
        sending_ = services_.makeSending(config);
    // Later code uses sending_ without a null check, so a missing or failing factory must still
    // leave an object here.
    if (!sending_)
        sending_ = std::make_unique<NoSendingStations>();
    connect(sending_.get(), &SendingWatch::keptFilesChanged, this, [self] {
        if (self)
            self->health_->setKeptFiles(self->sending_->keptFiles());
    });

    // The timer is only prepared here. startMachinery starts it, so a model without the backup
    // machinery gets no regular icon refresh.
    iconTimer_.setInterval(iconIntervalMs);
    iconTimer_.setTimerType(Qt::PreciseTimer);
    connect(&iconTimer_, &QTimer::timeout, this, &AppModel::refreshStatusIcon);

    // Registered before the machinery starts, so code reached from there can already find the
    // model through current().
    currentModel() = this;
    if (startsBackupMachinery_)
        startMachinery();
}

AppModel::~AppModel() {
    // A model built later may have taken the place, and destroying the older one must not clear
    // that entry.
    if (currentModel() == this)
        currentModel() = nullptr;
}

AppModel *AppModel::current() {
    return currentModel().data();
}

SlotLabels &AppModel::labels() const {
    return settings_->slotLabels();
}

QDateTime AppModel::now() const {
    // Without a clock service the time comes back in UTC.
    return services_.clock ? services_.clock->now() : QDateTime::currentDateTimeUtc();
}

bool AppModel::showDiagnostics() const {
    return services_.defaults && services_.defaults->boolForKey(QStringLiteral("showDiagnostics"));
}

// A missing path and an empty one both come back as no value, so callers have one case to test.
// startRun relies on this to turn down a destination without a folder on this computer.
std::optional<QString> AppModel::destinationPath() const {
    const std::optional<QString> path = settings_->slot(SlotID::destination()).path;
    if (!path || path->isEmpty())
        return std::nullopt;
    return path;
}

void AppModel::startMachinery() {
    monitor_->start();
    health_->start();
    sending_->start();
    publishReceiveInfo();
    Scheduler::upgradeToThisCopy(services_.scheduler, *settings_);
    // The start of the program is the one place here that asks for the arming to be logged; the
    // arming after each run or refusal passes false.
    armRepeatTimer(true);
    iconTimer_.start();
}

void AppModel::publishReceiveInfo() {
    if (services_.publishReceiveInfo)
        services_.publishReceiveInfo(destinationPath());
}

// MARK: - Fields

void AppModel::setPreparing(bool value) {
    if (replaced(isPreparing_, value))
        emit isPreparingChanged();
}

void AppModel::setRunning(bool value) {
    if (replaced(isRunning_, value))
        emit isRunningChanged();
    // Called even when the value did not change. A repeated true returns early because the spin
    // timer exists, and a repeated false only schedules another finishSpin.
    isRunningDidChange();
}

void AppModel::setStatusLine(const QString &text) {
    if (replaced(statusLine_, text))
        emit statusLineChanged();
}

void AppModel::setSpinAngle(double value) {
    if (replaced(spinAngle_, value))
        emit spinAngleChanged();
}

void AppModel::setSpinning(bool value) {
    if (replaced(isSpinning_, value))
        emit isSpinningChanged();
}

void AppModel::setCancelFlag(std::shared_ptr<CancelFlag> flag) {
    // Compares the pointers, not the state of the flags: cancelling the current flag does not emit
    // this signal, but a new run's flag does.
    if (replaced(cancelFlag_, std::move(flag)))
        emit cancelFlagChanged();
}

void AppModel::clearSourceProgress() {
    progress_.clear();
    doneSources_.clear();
    startedSources_.clear();
    emit progressChanged();
    emit doneSourcesChanged();
    emit startedSourcesChanged();
}

void AppModel::clearRepeatTimer() {
    if (repeat_.clear())
        emit repeatTimerChanged();
}

// MARK: - Sources

void AppModel::addSource(FolderSlot slot) {
    slot.enabled = true;
    // The suggested subfolder is set before the label is built, because the label of a source that
    // is not SSH uses savesToName.
    slot.subfolder = settings_->suggestedSubfolder(slot);
    const SlotID id = SlotID::makeNew();
    // An SSH source is named after its place and the last part of the remote path: place "studio"
    // and path "/data/photos" give "studio – photos". Others get "Backup " and the name they save
    // to.
    const QString label = slot.isSSH() ? slot.placeName() + QStringLiteral(" – ") +
                                             FolderSlot::lastPathComponent(slot.ssh->remotePath)
                                       : QStringLiteral("Backup ") + slot.savesToName();
    labels().setDefaultLabel(label, id);
    settings_->appendSlot(slot, id);
    monitor_->checkAll();
}

// The destination and the first source are fixed slots and are never removed. During a run nothing
// is removed either, since the run still refers to its sources by id. The request is dropped
// without a message.
void AppModel::removeSource(const SlotID &id) {
    if (id == SlotID::destination() || id == SlotID::source1() || isRunning_)
        return;
    settings_->removeSlot(id);
    labels().resetLabel(id);
    if (progress_.remove(id) > 0)
        emit progressChanged();
    monitor_->checkAll();
}

bool AppModel::revealInFinder(const SlotID &id) {
    const std::optional<QString> path = settings_->slot(id).localPath();
    if (path && services_.fileRevealer)
        return services_.fileRevealer->showFolder(*path);
    // A slot without a local path, or a model without a revealer, also answers true; false comes
    // only from showFolder.
    return true;
}

void AppModel::relaunch() {
    if (!relaunching_) {
        relaunching_ = true;
        emit relaunchingChanged();
    }
    // A relauncher that cannot start is logged by itself; the application quits all the same.
    if (services_.startRelaunch)
        services_.startRelaunch();
    else
        Relauncher::startForThisProcess();
    // Quitting comes after the relaunch has been arranged, since that has to happen while this
    // process is still alive.
    if (services_.quit)
        services_.quit();
    else
        QCoreApplication::quit();
}

QString AppModel::folderMenuLine(const SlotID &id) const {
    return FolderMenuLine::text(*settings_, *monitor_, id);
}

std::optional<QString> AppModel::shareDisplayName(const QString &shareURL) const {
    return FolderMenuLine::shareDisplayName(*monitor_, shareURL);
}

void AppModel::handleSettingChange(const QString &line) {
    AdminLock::logSettingChange(line);
    // The line does not say in a usable form which setting changed, so the receive info is
    // published again after each change in case the destination was the one.
    if (startsBackupMachinery_)
        publishReceiveInfo();
}

// MARK: - Run requests

void AppModel::handleURL(const QString &url) {
    if (!startsBackupMachinery_) {
        Log::shared().info(kBackup, QStringLiteral("ignored ") + LogEscape::escaped(url) +
                                        QStringLiteral(" — this computer is a Remote Station"));
        return;
    }
    // Scheme and host must both match before the trigger is read. The URL comes from outside the
    // application, so it is escaped before it goes into the log.
    if (RunURL::schemeOf(url) != RunURL::scheme || RunURL::hostOf(url) != RunURL::runHost) {
        Log::shared().error(kBackup, QStringLiteral("unknown URL ") + LogEscape::escaped(url));
        return;
    }
    requestRun(RunTriggers::fromText(RunURL::triggerText(url)));
}

void AppModel::requestRun(RunTrigger trigger) {
    // Preparing counts as busy too, because the reconnect may take many seconds and a second
    // request in that time would start the same work twice.
    if (isRunning_ || isPreparing_) {
        // A repeat request that meets a run is dropped without a log line; the timer is armed
        // again when that run ends.
        if (trigger != RunTrigger::repeat)
            Log::shared().info(kBackup, RunTriggers::text(trigger) +
                                            QStringLiteral(" run skipped — a run is already in progress"));
        return;
    }
    setPreparing(true);
    // Noted when the request is accepted, so a scheduled run that is refused later still counts as
    // the last scheduled one.
    if (trigger == RunTrigger::schedule)
        settings_->setLastScheduledRun(now());
    setStatusLine(QStringLiteral("Reconnecting stations…"));
    QPointer<AppModel> self(this);
    // Queued, so requestRun returns to its caller before the reconnect begins.
    QMetaObject::invokeMethod(
        this,
        [self, trigger] {
            if (self)
                self->prepareRun(trigger);
        },
        Qt::QueuedConnection);
}

// Neither step blocks the main thread: the reconnect calls back when done or timed out, then the
// volume facts are refreshed, and only then is the request judged. The model may be gone at either
// callback, so both check.
void AppModel::prepareRun(RunTrigger trigger) {
    QPointer<AppModel> self(this);
    monitor_->reconnect(reconnectTimeoutSeconds, [self, trigger] {
        if (!self)
            return;
        // The setup is judged on what the folders say now, asked on workers for a limited time.
        VolumeFactsCache::shared().refresh(RunPlan::localPaths(*self->settings_), [self, trigger] {
            if (self)
                self->performRunRequest(trigger);
        });
    });
}

void AppModel::performRunRequest(RunTrigger trigger) {
    const QStringList reasons = refusalReasons();
    if (reasons.isEmpty()) {
        startRun(trigger);
    } else {
        const QString joined = reasons.join(QLatin1Char(' '));
        Log::shared().error(kBackup, RunTriggers::text(trigger) + QStringLiteral(" run refused: ") + joined);
        Notifier::post(kRunNotice, QStringLiteral("Backup did not run"), joined);
        setStatusLine(QStringLiteral("Backup did not run — see the setup problems"));
    }
    // Must be reached on every path, refused or started. Otherwise the preparing flag would stay
    // set and requestRun would skip all later requests.
    finishPreparing();
}

QStringList AppModel::refusalReasons() const {
    // Reads the cached volume facts and does not ask the disks itself, so the answer is as fresh
    // as the last refresh; prepareRun makes one just before.
    return SetupState::problems(*settings_, VolumeFactsCache::shared().look());
}

void AppModel::finishPreparing() {
    setPreparing(false);
    // When a run did start, the timer stays off until finishRun arms it.
    if (!isRunning_)
        armRepeatTimer(false);
}

// MARK: - Runs

CopyRules AppModel::currentRules() const {
    return RunPlan::rules(*settings_, now());
}

SourceWorkList AppModel::sourceWork(const QString &destination) const {
    return RunPlan::work(*settings_, destination);
}

void AppModel::startRun(RunTrigger trigger) {
    const QString triggerText = RunTriggers::text(trigger);
    // Checked again because startRun is public and can be called without the preparation that
    // requestRun goes through.
    const QStringList reasons = refusalReasons();
    if (!reasons.isEmpty() || isRunning_) {
        Log::shared().error(kBackup,
                            triggerText + QStringLiteral(" run refused: ") + reasons.join(QLatin1Char(' ')));
        return;
    }
    const std::optional<QString> destinationText = destinationPath();
    if (!destinationText) {
        Log::shared().error(kBackup,
                            triggerText + QStringLiteral(" run not started: the destination is not a "
                                                         "folder on this computer"));
        setStatusLine(
            QStringLiteral("Backup did not run — the destination is not a folder on this computer"));
        return;
    }
    // Removes doubled and trailing separators, so "/Volumes/Disk//A/" becomes "/Volumes/Disk/A"
    // before the sources' paths are built on it.
    const QString destination = QDir::cleanPath(*destinationText);

    // The work list and the rules are taken once, here. A setting changed during the run therefore
    // takes effect with the next run, not halfway through this one.
    auto run = std::make_shared<Run>();
    run->trigger = trigger;
    run->ids = settings_->sourceIDs();
    run->work = sourceWork(destination);
    run->noteUnmountedShares(*settings_, *monitor_);
    run->rules = currentRules();
    run->cancel = std::make_shared<CancelFlag>();
    setCancelFlag(run->cancel);
    // This pointer is the identity of the current run: sourceDone and postProgress compare against
    // it and drop reports of any other run.
    run_ = run;
    setRunning(true);
    clearRepeatTimer();
    clearSourceProgress();
    setStatusLine(QStringLiteral("Backing up…"));
    health_->refreshDiskSpace();

    // With a minimum age of 10 and no delete limit this reads "older than 10 min, no delete"; with
    // a limit of 30 it ends in "delete after 30 days".
    const QString rulesText =
        QStringLiteral("older than ") + QLocale().toString(run->rules.minAgeMinutes) +
        QStringLiteral(" min, ") +
        (run->rules.deleteAfterDays ? QStringLiteral("delete after %1 days").arg(*run->rules.deleteAfterDays)
                                    : QStringLiteral("no delete"));
    Log::shared().info(kBackup, triggerText +
                                    QStringLiteral(" run started: %1 source(s) → ").arg(run->work.size()) +
                                    LogEscape::escaped(*destinationText) + QStringLiteral(", ") + rulesText);

    QPointer<AppModel> self(this);
    // Queued, so performRunRequest can clear the preparing flag before the first source starts.
    QMetaObject::invokeMethod(
        this,
        [self, run] {
            if (self)
                self->runSources(run);
        },
        Qt::QueuedConnection);
}

void AppModel::runSources(const std::shared_ptr<Run> &run) {
    run->started = now();
    bool changed = false;
    // Fills the parallel places. With two sources the third call finds no work left and returns
    // nothing.
    for (int i = 0; i < maxParallelSources; ++i) {
        if (const std::optional<SlotID> started = startNextSource(run)) {
            startedSources_.insert(*started);
            changed = true;
        }
    }
    if (changed)
        emit startedSourcesChanged();
    // With an empty work list no source will ever report back, so the run has to be ended here or
    // it would stay running.
    if (run->active == 0)
        finishRun(run);
}

// Takes the next waiting source and gives it to a worker; returns nothing when all have been
// taken. The position and the active count are changed on the main thread only, here and in
// sourceDone.
std::optional<SlotID> AppModel::startNextSource(const std::shared_ptr<Run> &run) {
    if (run->next >= run->work.size())
        return std::nullopt;
    const QPair<SlotID, SourceWork> item = run->work.at(run->next++);
    const SlotID slot = item.first;
    Log::shared().debug(kBackup, item.second.label() + QStringLiteral(": started"));
    ++run->active;

    QPointer<AppModel> self(this);
    const CopyEngine::Progress progress = [self, run, slot](const TransferProgress &value) {
        postProgress(self, run, slot, value);
    };
    // The job gets its own copies, and shares ownership of the cancel flag, so it needs nothing
    // from the model while it copies, even if the model is destroyed meanwhile.
    const SourceRunner runner = services_.runSource;
    const SourceWork work = item.second;
    const CopyRules rules = run->rules;
    const std::shared_ptr<CancelFlag> cancel = run->cancel;
    auto job = [self, run, slot, runner, work, rules, cancel, progress] {
        const CopySummary summary = runner ? runner(work, rules, *cancel, progress, nullptr)
                                           : runSource(work, rules, *cancel, progress);
        // Posted to the application object, not to the model, because the model may be gone when
        // the worker ends. The guarded pointer is then tested on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, run, slot, summary] {
                if (self)
                    self->sourceDone(run, slot, summary);
            },
            Qt::QueuedConnection);
    };
    if (services_.detach)
        services_.detach(std::move(job));
    else
        std::thread(std::move(job)).detach();
    return slot;
}

void AppModel::sourceDone(const std::shared_ptr<Run> &run, const SlotID &slot, const CopySummary &summary) {
    if (run_ != run)
        return;
    --run->active;
    const CopySummary result = run->withShareReason(slot, summary);
    noteSourceFinished(run, slot, result);
    noteSSHOutcome(run, slot, result);
    // A free place is refilled before the active count is tested. With five sources, three start
    // at once, the first two to finish start the fourth and fifth, and the count reaches zero only
    // after the last.
    if (const std::optional<SlotID> started = startNextSource(run)) {
        startedSources_.insert(*started);
        emit startedSourcesChanged();
    }
    if (run->active > 0)
        return;
    // Results were appended in the order in which the sources finished, which can differ from run
    // to run.
    run->orderResults();
    finishRun(run);
}

void AppModel::noteSourceFinished(const std::shared_ptr<Run> &run, const SlotID &slot,
                                  const CopySummary &summary) {
    run->results.append({slot, summary});
    doneSources_.insert(slot);
    emit doneSourcesChanged();
    // A source is in one of the two tables, never both. The fresh id makes the entry differ from
    // the previous one even when the outcome is the same, so an observer can tell a new result.
    // Both tables outlast the run.
    const bool problems = RunTally::hasProblems(summary);
    if (problems) {
        sourceFailures_.insert(slot, QUuid::createUuid());
        sourceChecks_.remove(slot);
    } else {
        sourceChecks_.insert(slot, QUuid::createUuid());
        sourceFailures_.remove(slot);
    }
    emit sourceChecksChanged();
    emit sourceFailuresChanged();
    Log::shared().debug(kBackup, labels().shortLabel(slot) + QStringLiteral(": finished") +
                                     (problems ? QStringLiteral(" with a problem") : QString()));
}

void AppModel::noteSSHOutcome(const std::shared_ptr<Run> &run, const SlotID &slot,
                              const CopySummary &summary) {
    SSHRefusalNotes::afterSource(*monitor_, run->work, slot, summary);
}

void AppModel::noteLoginTest(const SlotID &id, const SSHTarget &target, bool hostKeyRefused, bool worked,
                             const QString &message) {
    SSHRefusalNotes::afterLoginTest(*monitor_, id, target, hostKeyRefused, worked, message);
}

void AppModel::finishRun(const std::shared_ptr<Run> &run) {
    const QString triggerText = RunTriggers::text(run->trigger);
    const RunTally tally = RunTally::of(run->results, *settings_);
    const QDateTime ended = now();
    // Whole seconds, rounded down: 90,500 ms gives 90. A clock set back during the run would give
    // a negative span, which becomes 0.
    const qint64 seconds = std::max<qint64>(0, run->started.msecsTo(ended) / 1000);
    Log::shared().info(kBackup, triggerText + QStringLiteral(" run finished in %1 s").arg(seconds));

    const bool hundredths =
        services_.defaults && services_.defaults->boolForKey(QStringLiteral("showHundredths"));
    const QString time = TimeTexts::timeText(ended, TimeTexts::DateStyle::omitted, hundredths);
    const bool stopped = run->cancel->isCancelled();
    const QString summaryText = tally.summaryText(stopped);
    setStatusLine(QStringLiteral("Last backup ") + time + QStringLiteral(": ") + summaryText);
    settings_->setLastRun(ended);
    settings_->setLastRunSummary(summaryText + QStringLiteral(" (") + triggerText + QLatin1Char(')'));
    // A manual run posts no notice about its problems; they show in the status line and the stored
    // summary.
    if (!tally.problemLabels.isEmpty() && run->trigger != RunTrigger::manual)
        Notifier::post(kRunNotice, QStringLiteral("Backup had problems"), summaryText);

    // The run is taken down before it is recorded. With the flag gone stop() does nothing, and
    // with run_ empty late progress is dropped. The run object itself is still readable below,
    // because the caller holds a share in it.
    clearSourceProgress();
    setCancelFlag(nullptr);
    run_.reset();
    setRunning(false);

    const RunRecord record = RunRecord::make(run->started, ended, triggerText, stopped, tally.sources);
    health_->recordRun(record);
    // Counts from zero in each process; the number itself is not stored.
    if (BackupHealth::isSuccessful(record)) {
        ++successfulRuns_;
        emit successfulRunsChanged();
    }
    // Has to come after setRunning(false), because arming is told whether a run is going on.
    armRepeatTimer(false);
    monitor_->checkAll();
    emit runFinished();
}

void AppModel::publishProgress(const TransferProgress &value, const SlotID &slot) {
    // Without a run to compare, the value is accepted during whichever run is going on.
    postProgress(QPointer<AppModel>(this), nullptr, slot, value);
}

void AppModel::postProgress(const QPointer<AppModel> &self, const std::shared_ptr<Run> &run,
                            const SlotID &slot, const TransferProgress &value) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, run, slot, value] {
            // A value that arrives after its run completed is dropped.
            if (!self || !self->isRunning_ || (run && self->run_ != run))
                return;
            // Keeps only the newest value of each source.
            self->progress_.insert(slot, value);
            emit self->progressChanged();
        },
        Qt::QueuedConnection);
}

std::optional<QString> AppModel::progressText() const {
    return RunProgressText::of(*settings_, progress_, eta_, now());
}

void AppModel::stop() {
    // There is no flag outside a run, and a second request during the same run changes nothing.
    if (!cancelFlag_ || cancelFlag_->isCancelled())
        return;
    // Only sets the flag; the run ends the usual way, once its workers have returned. Sources
    // still waiting are also handed to a worker, with the flag already set.
    cancelFlag_->cancel();
    setStatusLine(QStringLiteral("Stopping after the current file…"));
    Log::shared().info(kBackup, QStringLiteral("stop requested"));
}

CopySummary AppModel::runSource(const SourceWork &work, const CopyRules &rules, CancelFlag &cancel,
                                const CopyEngine::Progress &progress) {
    // Differs from dryRunSource only in the null collector, so a real run and a preview go through
    // the same function.
    return RunPlan::collect(work, rules, cancel, progress, nullptr);
}

CopySummary AppModel::dryRunSource(const SourceWork &work, const CopyRules &rules, CancelFlag &cancel,
                                   const CopyEngine::Progress &progress, DryRunCollector &collector) {
    return RunPlan::collect(work, rules, cancel, progress, &collector);
}

QList<DeletePreview::Work> AppModel::previewWork(const QString &destination) {
    QList<DeletePreview::Work> list;
    const SourceRunner runner = services_.runSource;
    // The destination is cleaned as in startRun, so the preview works with the same paths. Each
    // closure holds its own copy of the runner and the work and can be called after this method
    // has returned.
    for (const auto &[id, work] : sourceWork(QDir::cleanPath(destination))) {
        list.append(
            {id, [runner, work](const CopyRules &rules, CancelFlag &cancel, DryRunCollector &collector) {
                 return runner ? runner(work, rules, cancel, {}, &collector)
                               : dryRunSource(work, rules, cancel, {}, collector);
             }});
    }
    return list;
}

// MARK: - Timers and the tray icon

void AppModel::armRepeatTimer(bool log) {
    // Clears first, so at most one repeat timer is armed however often this is called.
    clearRepeatTimer();
    QPointer<AppModel> self(this);
    if (repeat_.arm(*settings_, {minimumRepeatMinutes, diagnosticsFloorSeconds}, showDiagnostics(), log,
                    isRunning_ || isPreparing_, now(), this, [self] {
                        if (self)
                            self->repeatTimerFired();
                    }))
        emit repeatTimerChanged();
}

void AppModel::repeatTimerFired() {
    // The timer is one-shot and has done its work, so it is cleared before the request; the next
    // one is armed when the run or the refusal is over.
    clearRepeatTimer();
    requestRun(RunTrigger::repeat);
}

std::optional<QDateTime> AppModel::nextRunDate() const {
    std::optional<QDateTime> scheduled = settings_->nextScheduledRun();
    std::optional<QDateTime> repeat = repeat_.fireDate();
    // The earlier of the two wins: a schedule at 02:00 and a repeat at 01:15 give 01:15. With only
    // one set, that one is returned, and with neither there is no date.
    if (scheduled && repeat)
        return std::min(*scheduled, *repeat);
    return scheduled ? scheduled : repeat;
}

// Runs on each tick of the icon timer and each step of the spin, so it compares the new state with
// the last one and emits only on a difference.
void AppModel::refreshStatusIcon() {
    const SetupState state(*settings_, sending_->hasStations());
    logSetupState(state);
    StatusIconState icon;
    icon.unavailable = monitor_->unavailableCount();
    icon.attention =
        health_->needsAttention() || sending_->hasStaleStations() || !sending_->folderProblems().isEmpty();
    icon.notSetUp = state != SetupState::setUp;
    if (isSpinning_)
        icon.spinAngle = spinAngle_;
    if (replaced(statusIconState_, icon))
        emit statusIconStateChanged();
}

void AppModel::logSetupState(SetupState state) {
    // The stored state starts out empty, so the first state is logged as well; after that only
    // changes are, not each refresh.
    if (!replaced(loggedSetupState_, state))
        return;
    Log::shared().info(QStringLiteral("app"), QStringLiteral("setup state: ") + SetupStateText::of(state));
}

void AppModel::isRunningDidChange() {
    if (isRunning_) {
        // A new run can start while the previous spin is still being drawn out. The spin then
        // simply goes on, with its original start time.
        if (spinTimer_)
            return;
        spinStarted_ = now();
        setSpinning(true);
        refreshStatusIcon();
        spinTimer_ = std::make_unique<QTimer>();
        spinTimer_->setInterval(spinIntervalMs);
        spinTimer_->setTimerType(Qt::PreciseTimer);
        connect(spinTimer_.get(), &QTimer::timeout, this, &AppModel::spinStep);
        spinTimer_->start();
        return;
    }
    // Keeps the icon turning for at least one second, so a very short run can be seen: after 300
    // ms the end waits another 700 ms, after 4 s it comes with no delay. Without a valid start
    // time there is no delay either.
    const qint64 elapsed = spinStarted_.isValid() ? spinStarted_.msecsTo(now()) : 1000;
    const qint64 delay = std::max<qint64>(0, 1000 - elapsed);
    QPointer<AppModel> self(this);
    services_.delays->after(std::chrono::milliseconds(delay), this, [self] {
        if (self)
            self->finishSpin();
    });
}

void AppModel::spinStep() {
    // At one step per 100 ms, 36 degrees make a full turn in ten steps, or one second. From 324
    // the sum is 360, which wraps to 0.
    setSpinAngle(std::fmod(spinAngle_ + 36.0, 360.0));
    refreshStatusIcon();
}

void AppModel::finishSpin() {
    // Another run may have begun during the delay, and its spin must not be cut off by the end of
    // the last one.
    if (isRunning_)
        return;
    spinTimer_.reset();
    setSpinning(false);
    setSpinAngle(0);
    refreshStatusIcon();
}
