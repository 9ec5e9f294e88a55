#include "App/AppModel.h"

#include "Admin/AdminLock.h"
#include "Admin/LegacySettings.h"
#include "App/Relauncher.h"
#include "App/RunURL.h"
#include "App/VolumeFactsCache.h"
#include "Monitor/DelayedCalls.h"
#include "Monitor/QtDelayedCalls.h"
#include "Notices/Notifier.h"
#include "Platform/Clock.h"
#include "Platform/FileRevealer.h"
#include "Platform/GvfsShareFolder.h"
#include "Platform/Platform.h"
#include "Platform/ShareURL.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Records/HistoryStore.h"
#include "Records/RunRecord.h"
#include "Records/TimeTexts.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHSourceRun.h"
#include "SSH/SSHStation.h"
#include "Settings/SlotLabels.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

namespace {

const QString kBackup = QStringLiteral("backup");
const QString kRunNotice = QStringLiteral("run");

QPointer<AppModel> &currentModel() {
    static QPointer<AppModel> model;
    return model;
}

bool hasProblems(const CopySummary &summary) {
    return summary.failure.has_value() || summary.errors > 0;
}

// Stores the value; false when the field held it already, so that nothing is announced.
template <typename Field, typename Value> bool replaced(Field &field, Value &&value) {
    if (field == value)
        return false;
    field = std::forward<Value>(value);
    return true;
}

// One source through the copy engine or the SSH collection; with a collector, as a dry run.
CopySummary collectSource(const SourceWork &work, const CopyRules &rules, CancelFlag &cancel,
                          const CopyEngine::Progress &progress, DryRunCollector *collector) {
    switch (work.kind) {
    case SourceWork::Kind::mounted:
        return CopyEngine::run(work.job, rules, cancel, progress, collector);
    case SourceWork::Kind::ssh:
        return SSHSourceRun::collect(work.name, work.target, work.folderName, work.destinationRoot, rules,
                                     cancel, progress, collector);
    case SourceWork::Kind::unusable:
        break;
    }
    CopySummary summary;
    summary.failure = work.failure;
    return summary;
}

} // namespace

// One run from its start to its completion: the work list, its rules and stop flag, and the
// results in completion order. Lives on the main thread; workers only hold copies of its items.
struct AppModel::Run {
    SourceWorkList work;
    qsizetype next = 0;
    int active = 0;
    CopyRules rules;
    std::shared_ptr<CancelFlag> cancel;
    RunTrigger trigger = RunTrigger::manual;
    QList<SlotID> ids;
    QDateTime started;
    QList<QPair<SlotID, CopySummary>> results;
    // Per share source the monitor could not mount when the run began, why not: a source that is
    // then missing fails for that reason (a refused login, say), not as a bare missing folder.
    QHash<SlotID, QString> unmountedShares;
};

AppModel::Services AppModel::Services::fromPlatform(const Platform &platform) {
    Services services;
    services.defaults = platform.userDefaults(Scheduler::bundleIdentifier);
    services.legacySuite = platform.userDefaults(LegacySettings::siblingBundleID);
    services.clock = platform.clock;
    services.monitor = FolderMonitor::servicesFrom(platform);
    services.health.clock = platform.clock;
    services.fileRevealer = platform.fileRevealer;
    services.scheduler.jobs = platform.scheduledJobs;
    services.scheduler.thisCopyPath = QCoreApplication::applicationFilePath();
    services.scheduler.openDomain = platform.userDefaults;
    return services;
}

AppModel::AppModel(bool startsBackupMachinery, Services services, QObject *parent)
    : QObject(parent), services_(std::move(services)), startsBackupMachinery_(startsBackupMachinery) {
    if (!services_.delays)
        services_.delays = std::make_shared<QtDelayedCalls>();
    settings_ = std::make_unique<ArchiveSettings>(services_.defaults, services_.clock, services_.labels);

    if (startsBackupMachinery_ && services_.defaults) {
        const LegacySettings::PickedSlotMaker picked =
            services_.monitor.pickedSlot ? LegacySettings::PickedSlotMaker(services_.monitor.pickedSlot)
                                         : LegacySettings::PickedSlotMaker(&LegacySettings::pickedSlot);
        LegacySettings::firstLaunchImport(*settings_, *services_.defaults, services_.legacySuite.get(),
                                          picked);
    }

    QPointer<AppModel> self(this);
    settings_->setOnChange([self](const QString &line) {
        if (self)
            self->handleSettingChange(line);
    });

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
        for (const SlotID &id : self->settings_->sourceIDs()) {
            const QString name = self->settings_->slot(id).savesToName();
            if (!name.isEmpty() && !names.contains(name))
                names << name;
        }
        return names;
    };
    if (services_.makeSending)
        sending_ = services_.makeSending(config);
    if (!sending_)
        sending_ = std::make_unique<NoSendingStations>();
    connect(sending_.get(), &SendingWatch::keptFilesChanged, this, [self] {
        if (self)
            self->health_->setKeptFiles(self->sending_->keptFiles());
    });

    iconTimer_.setInterval(iconIntervalMs);
    iconTimer_.setTimerType(Qt::PreciseTimer);
    connect(&iconTimer_, &QTimer::timeout, this, &AppModel::refreshStatusIcon);

    currentModel() = this;
    if (startsBackupMachinery_)
        startMachinery();
}

AppModel::~AppModel() {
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
    return services_.clock ? services_.clock->now() : QDateTime::currentDateTimeUtc();
}

bool AppModel::showDiagnostics() const {
    return services_.defaults && services_.defaults->boolForKey(QStringLiteral("showDiagnostics"));
}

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
    if (!repeatTimer_)
        return;
    repeatTimer_->stop();
    repeatTimer_.reset();
    repeatFireDate_ = {};
    repeatToleranceMs_ = 0;
    emit repeatTimerChanged();
}

// MARK: - Sources

void AppModel::addSource(FolderSlot slot) {
    slot.enabled = true;
    slot.subfolder = settings_->suggestedSubfolder(slot);
    const SlotID id = SlotID::makeNew();
    const QString label = slot.isSSH() ? slot.placeName() + QStringLiteral(" – ") +
                                             FolderSlot::lastPathComponent(slot.ssh->remotePath)
                                       : QStringLiteral("Backup ") + slot.savesToName();
    labels().setDefaultLabel(label, id);
    settings_->appendSlot(slot, id);
    monitor_->checkAll();
}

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
    if (services_.quit)
        services_.quit();
    else
        QCoreApplication::quit();
}

QString AppModel::folderMenuLine(const SlotID &id) const {
    const FolderSlot slot = settings_->slot(id);
    QString detail;
    const auto status = monitor_->status().constFind(id);
    const FolderMonitor::Status::Kind kind =
        status == monitor_->status().cend() ? FolderMonitor::Status::Kind::checking : status->kind;
    switch (kind) {
    case FolderMonitor::Status::Kind::ok:
        if (slot.ssh) {
            detail = slot.ssh->displayName + QStringLiteral(" (SSH)");
        } else if (const auto name = slot.shareURL ? shareDisplayName(*slot.shareURL) : std::nullopt) {
            detail = *name;
        } else {
            detail = slot.path ? FolderSlot::lastPathComponent(*slot.path) : QString();
        }
        break;
    case FolderMonitor::Status::Kind::unavailable:
        detail = status->reason;
        break;
    case FolderMonitor::Status::Kind::notSet:
        detail = slot.kind == FolderSlot::Kind::ssh || (slot.path && !slot.path->isEmpty())
                     ? QStringLiteral("off")
                     : QStringLiteral("not set");
        break;
    case FolderMonitor::Status::Kind::checking:
        detail = QStringLiteral("checking…");
        break;
    }
    return labels().shortLabel(id) + QStringLiteral(" — ") + detail;
}

std::optional<QString> AppModel::shareDisplayName(const QString &shareURL) const {
    if (const std::optional<QString> station = StationBrowser::stationName(shareURL)) {
        const auto announced = monitor_->stations().displayNames().constFind(*station);
        if (announced != monitor_->stations().displayNames().cend())
            return announced.value();
    }
    return ShareURL::decodedHost(shareURL);
}

void AppModel::handleSettingChange(const QString &line) {
    AdminLock::logSettingChange(line);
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
    if (RunURL::schemeOf(url) != RunURL::scheme || RunURL::hostOf(url) != RunURL::runHost) {
        Log::shared().error(kBackup, QStringLiteral("unknown URL ") + LogEscape::escaped(url));
        return;
    }
    requestRun(RunTriggers::fromText(RunURL::triggerText(url)));
}

void AppModel::requestRun(RunTrigger trigger) {
    if (isRunning_ || isPreparing_) {
        if (trigger != RunTrigger::repeat)
            Log::shared().info(kBackup, RunTriggers::text(trigger) +
                                            QStringLiteral(" run skipped — a run is already in progress"));
        return;
    }
    setPreparing(true);
    if (trigger == RunTrigger::schedule)
        settings_->setLastScheduledRun(now());
    setStatusLine(QStringLiteral("Reconnecting stations…"));
    QPointer<AppModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, trigger] {
            if (self)
                self->prepareRun(trigger);
        },
        Qt::QueuedConnection);
}

void AppModel::prepareRun(RunTrigger trigger) {
    QPointer<AppModel> self(this);
    monitor_->reconnect(reconnectTimeoutSeconds, [self, trigger] {
        if (!self)
            return;
        // The setup is judged on what the folders say now, asked on workers for a limited time.
        QStringList paths;
        for (const SlotID &id : self->settings_->slotIDs()) {
            const FolderSlot slot = self->settings_->slot(id);
            if (!slot.isSSH() && slot.path && !slot.path->isEmpty())
                paths << *slot.path;
        }
        VolumeFactsCache::shared().refresh(paths, [self, trigger] {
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
    finishPreparing();
}

QStringList AppModel::refusalReasons() const {
    return SetupState::problems(*settings_, VolumeFactsCache::shared().look());
}

void AppModel::finishPreparing() {
    setPreparing(false);
    if (!isRunning_)
        armRepeatTimer(false);
}

// MARK: - Runs

CopyRules AppModel::currentRules() const {
    CopyRules rules;
    rules.minAgeMinutes = static_cast<double>(std::max<qint64>(settings_->backupAfterMinutes(), 0));
    if (settings_->deleteEnabled())
        // A negative count would put the cut-off in the future; a huge one cannot be represented.
        rules.deleteAfterDays =
            static_cast<int>(std::clamp<qint64>(settings_->deleteAfterDays(), 0, INT_MAX));
    rules.now = now();
    return rules;
}

SourceWorkList AppModel::sourceWork(const QString &destination) const {
    const FolderSlot destinationSlot = settings_->slot(SlotID::destination());
    SourceWorkList work;
    for (const SlotID &id : settings_->sourceIDs()) {
        const FolderSlot slot = settings_->slot(id);
        if (!slot.enabled)
            continue;
        const QString name = labels().shortLabel(id);
        if (slot.kind == FolderSlot::Kind::ssh) {
            // Never the local folder of the same path: a folder on another computer that lost its
            // station is not this computer's folder.
            if (slot.ssh)
                work.append({id, SourceWork::ssh(name, *slot.ssh, slot.savesToName(), destination)});
            else
                work.append({id, SourceWork::unusable(name, QStringLiteral("SSH source has no station"))});
            continue;
        }
        if (!slot.path || slot.path->isEmpty())
            continue;
        CopyJob job;
        job.name = name;
        job.source = QDir::cleanPath(*slot.path);
        job.destinationRoot = destination;
        job.expectedShare = slot.shareURL;
        job.expectedFolderID = slot.folderID;
        const QString savesTo = slot.savesToName();
        if (!savesTo.isEmpty())
            job.folderName = savesTo;
        job.destinationShare = destinationSlot.shareURL;
        job.destinationFolderID = destinationSlot.folderID;
        work.append({id, SourceWork::mounted(job)});
    }
    return work;
}

void AppModel::startRun(RunTrigger trigger) {
    const QString triggerText = RunTriggers::text(trigger);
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
    const QString destination = QDir::cleanPath(*destinationText);

    auto run = std::make_shared<Run>();
    run->trigger = trigger;
    run->ids = settings_->sourceIDs();
    run->work = sourceWork(destination);
    for (const SlotID &id : run->ids) {
        const FolderSlot slot = settings_->slot(id);
        const FolderMonitor::Status status = monitor_->statusOf(id);
        if (slot.shareURL && status.isUnavailable() &&
            status.reason.startsWith(QStringLiteral("share not mounted")))
            run->unmountedShares.insert(id, status.reason);
    }
    run->rules = currentRules();
    run->cancel = std::make_shared<CancelFlag>();
    setCancelFlag(run->cancel);
    run_ = run;
    setRunning(true);
    clearRepeatTimer();
    clearSourceProgress();
    setStatusLine(QStringLiteral("Backing up…"));
    health_->refreshDiskSpace();

    const QString rulesText =
        QStringLiteral("older than ") + QLocale().toString(run->rules.minAgeMinutes) +
        QStringLiteral(" min, ") +
        (run->rules.deleteAfterDays ? QStringLiteral("delete after %1 days").arg(*run->rules.deleteAfterDays)
                                    : QStringLiteral("no delete"));
    Log::shared().info(kBackup, triggerText +
                                    QStringLiteral(" run started: %1 source(s) → ").arg(run->work.size()) +
                                    LogEscape::escaped(*destinationText) + QStringLiteral(", ") + rulesText);

    QPointer<AppModel> self(this);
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
    for (int i = 0; i < maxParallelSources; ++i) {
        if (const std::optional<SlotID> started = startNextSource(run)) {
            startedSources_.insert(*started);
            changed = true;
        }
    }
    if (changed)
        emit startedSourcesChanged();
    if (run->active == 0)
        finishRun(run);
}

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
    const SourceRunner runner = services_.runSource;
    const SourceWork work = item.second;
    const CopyRules rules = run->rules;
    const std::shared_ptr<CancelFlag> cancel = run->cancel;
    auto job = [self, run, slot, runner, work, rules, cancel, progress] {
        const CopySummary summary = runner ? runner(work, rules, *cancel, progress, nullptr)
                                           : runSource(work, rules, *cancel, progress);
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
    CopySummary result = summary;
    const auto unmounted = run->unmountedShares.constFind(slot);
    if (unmounted != run->unmountedShares.cend() && result.failure &&
        result.failure->startsWith(QStringLiteral("source not available: ")))
        result.failure = QStringLiteral("source not available — ") + unmounted.value();
    noteSourceFinished(run, slot, result);
    noteSSHOutcome(run, slot, result);
    if (const std::optional<SlotID> started = startNextSource(run)) {
        startedSources_.insert(*started);
        emit startedSourcesChanged();
    }
    if (run->active > 0)
        return;
    QHash<SlotID, qsizetype> position;
    for (qsizetype i = 0; i < run->ids.size(); ++i)
        position.insert(run->ids.at(i), i);
    std::stable_sort(run->results.begin(), run->results.end(), [&](const auto &a, const auto &b) {
        return position.value(a.first, 0) < position.value(b.first, 0);
    });
    finishRun(run);
}

void AppModel::noteSourceFinished(const std::shared_ptr<Run> &run, const SlotID &slot,
                                  const CopySummary &summary) {
    run->results.append({slot, summary});
    doneSources_.insert(slot);
    emit doneSourcesChanged();
    const bool problems = hasProblems(summary);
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
    // A station whose changed (or unrecordable) host key refuses every run still answers its knock:
    // the source shows the refusal until a run gets through.
    for (const auto &[id, work] : std::as_const(run->work)) {
        if (id != slot || work.kind != SourceWork::Kind::ssh)
            continue;
        if (summary.failure && SSHStation::isRefusal(*summary.failure))
            monitor_->setSSHRefusal(slot, work.target, *summary.failure);
        else if (summary.failure && monitor_->sshRefusal(slot))
            // The record of host keys can't be read: the source shows why at once, not at its next knock.
            monitor_->check(slot);
        else if (!summary.failure && !summary.cancelled)
            monitor_->setSSHRefusal(slot, work.target, std::nullopt);
    }
}

void AppModel::noteLoginTest(const SlotID &id, const SSHTarget &target, bool hostKeyRefused, bool worked,
                             const QString &message) {
    if (hostKeyRefused)
        monitor_->setSSHRefusal(id, target, message);
    else if (worked)
        monitor_->setSSHRefusal(id, target, std::nullopt);
}

void AppModel::finishRun(const std::shared_ptr<Run> &run) {
    const QString triggerText = RunTriggers::text(run->trigger);
    qint64 copied = 0;
    qint64 deleted = 0;
    QStringList problemLabels;
    QList<RunRecord::Source> sources;
    for (const auto &[slot, summary] : run->results) {
        const QString label = labels().shortLabel(slot);
        const QString line =
            label + QStringLiteral(" (") +
            LogEscape::escaped(GvfsShareFolder::shownPath(settings_->slot(slot).locationText())) +
            QStringLiteral("): ") + summary.text();
        const bool problems = hasProblems(summary);
        if (problems) {
            Log::shared().error(kBackup, line);
            problemLabels << label;
        } else {
            Log::shared().info(kBackup, line);
        }
        copied += summary.copied;
        deleted += summary.deleted;
        RunRecord::Source source;
        source.name = label;
        source.copied = summary.copied;
        source.copiedBytes = summary.copiedBytes;
        source.unchanged = summary.unchanged;
        source.tooNew = summary.tooNew;
        source.deleted = summary.deleted;
        source.errors = summary.errors;
        source.failure = summary.failure;
        sources.append(source);
    }
    const QDateTime ended = now();
    const qint64 seconds = std::max<qint64>(0, run->started.msecsTo(ended) / 1000);
    Log::shared().info(kBackup, triggerText + QStringLiteral(" run finished in %1 s").arg(seconds));

    const bool hundredths =
        services_.defaults && services_.defaults->boolForKey(QStringLiteral("showHundredths"));
    const QString time = TimeTexts::timeText(ended, TimeTexts::DateStyle::omitted, hundredths);
    const bool stopped = run->cancel->isCancelled();
    QString summaryText = QStringLiteral("%1 copied, %2 deleted").arg(copied).arg(deleted);
    if (stopped)
        summaryText += QStringLiteral(" — stopped");
    if (!problemLabels.isEmpty())
        summaryText += QStringLiteral(" — problems with ") + problemLabels.join(QStringLiteral(", ")) +
                       QStringLiteral(" (see log)");
    setStatusLine(QStringLiteral("Last backup ") + time + QStringLiteral(": ") + summaryText);
    settings_->setLastRun(ended);
    settings_->setLastRunSummary(summaryText + QStringLiteral(" (") + triggerText + QLatin1Char(')'));
    if (!problemLabels.isEmpty() && run->trigger != RunTrigger::manual)
        Notifier::post(kRunNotice, QStringLiteral("Backup had problems"), summaryText);

    clearSourceProgress();
    setCancelFlag(nullptr);
    run_.reset();
    setRunning(false);

    const RunRecord record = RunRecord::make(run->started, ended, triggerText, stopped, sources);
    health_->recordRun(record);
    if (BackupHealth::isSuccessful(record)) {
        ++successfulRuns_;
        emit successfulRunsChanged();
    }
    armRepeatTimer(false);
    monitor_->checkAll();
    emit runFinished();
}

void AppModel::publishProgress(const TransferProgress &value, const SlotID &slot) {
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
            self->progress_.insert(slot, value);
            emit self->progressChanged();
        },
        Qt::QueuedConnection);
}

std::optional<QString> AppModel::progressText() const {
    const QDateTime current = now();
    QStringList lines;
    for (const SlotID &id : settings_->sourceIDs()) {
        const auto found = progress_.constFind(id);
        if (found == progress_.cend())
            continue;
        const TransferProgress &value = found.value();
        QString line = labels().shortLabel(id) + QStringLiteral(": ") + value.statusLine(current, eta_);
        if (value.currentFile && value.currentFileSize >= TransferProgress::largeFileBytes) {
            const double fraction = double(value.currentFileDone) / double(value.currentFileSize) * 100.0;
            const int percent =
                static_cast<int>(std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 100.0));
            line += QStringLiteral(" · ") + FolderSlot::lastPathComponent(*value.currentFile) +
                    QStringLiteral(" — %1 %").arg(percent);
        }
        lines << line;
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QStringLiteral("  ·  "));
}

void AppModel::stop() {
    if (!cancelFlag_ || cancelFlag_->isCancelled())
        return;
    cancelFlag_->cancel();
    setStatusLine(QStringLiteral("Stopping after the current file…"));
    Log::shared().info(kBackup, QStringLiteral("stop requested"));
}

CopySummary AppModel::runSource(const SourceWork &work, const CopyRules &rules, CancelFlag &cancel,
                                const CopyEngine::Progress &progress) {
    return collectSource(work, rules, cancel, progress, nullptr);
}

CopySummary AppModel::dryRunSource(const SourceWork &work, const CopyRules &rules, CancelFlag &cancel,
                                   const CopyEngine::Progress &progress, DryRunCollector &collector) {
    return collectSource(work, rules, cancel, progress, &collector);
}

QList<DeletePreview::Work> AppModel::previewWork(const QString &destination) {
    QList<DeletePreview::Work> list;
    const SourceRunner runner = services_.runSource;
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
    clearRepeatTimer();
    if (!showDiagnostics()) {
        const double minutes = settings_->repeatMinutes();
        if (!std::isfinite(minutes)) {
            settings_->setRepeatMinutes(minimumRepeatMinutes);
        } else if (minutes != std::round(minutes) || minutes < minimumRepeatMinutes) {
            settings_->setRepeatMinutes(std::max(minimumRepeatMinutes, std::round(minutes)));
        }
    }
    const double minutes = settings_->repeatMinutes();
    if (!settings_->repeatEnabled() || !std::isfinite(minutes) || !(minutes > 0))
        return;
    if (log)
        Log::shared().info(QStringLiteral("schedule"), QStringLiteral("repeat every ") +
                                                           ArchiveSettings::minutesText(minutes) +
                                                           QStringLiteral(" min after each run ends"));
    if (isRunning_ || isPreparing_)
        return;
    // Even Diagnostics mode never arms a timer that would fire again and again at once.
    const double intervalSeconds = std::max(minutes * 60.0, diagnosticsFloorSeconds);
    const qint64 intervalMs = static_cast<qint64>(std::min(intervalSeconds * 1000.0, double(INT_MAX)));
    repeatToleranceMs_ = std::min<qint64>(intervalMs / 10, 60'000);
    repeatTimer_ = std::make_unique<QTimer>();
    repeatTimer_->setSingleShot(true);
    repeatTimer_->setTimerType(Qt::CoarseTimer);
    repeatTimer_->setInterval(static_cast<int>(intervalMs));
    QPointer<AppModel> self(this);
    connect(repeatTimer_.get(), &QTimer::timeout, this, [self] {
        if (self)
            self->repeatTimerFired();
    });
    repeatFireDate_ = now().addMSecs(intervalMs);
    repeatTimer_->start();
    emit repeatTimerChanged();
}

void AppModel::repeatTimerFired() {
    clearRepeatTimer();
    requestRun(RunTrigger::repeat);
}

std::optional<QDateTime> AppModel::nextRunDate() const {
    std::optional<QDateTime> scheduled = settings_->nextScheduledRun();
    std::optional<QDateTime> repeat = repeatTimer_ ? std::optional<QDateTime>(repeatFireDate_) : std::nullopt;
    if (scheduled && repeat)
        return std::min(*scheduled, *repeat);
    return scheduled ? scheduled : repeat;
}

void AppModel::refreshStatusIcon() {
    const SetupState state(*settings_, sending_->hasStations());
    logSetupState(state);
    int unavailable = 0;
    for (const SlotID &id : settings_->slotIDs()) {
        const auto found = monitor_->status().constFind(id);
        if (found != monitor_->status().cend() && found->isUnavailable())
            ++unavailable;
    }
    StatusIconState icon;
    icon.unavailable = unavailable;
    icon.attention =
        health_->needsAttention() || sending_->hasStaleStations() || !sending_->folderProblems().isEmpty();
    icon.notSetUp = state != SetupState::setUp;
    if (isSpinning_)
        icon.spinAngle = spinAngle_;
    if (replaced(statusIconState_, icon))
        emit statusIconStateChanged();
}

void AppModel::logSetupState(SetupState state) {
    if (!replaced(loggedSetupState_, state))
        return;
    QString text;
    switch (state.value()) {
    case SetupState::notSetUp:
        text = QStringLiteral("not set up");
        break;
    case SetupState::noSource:
        text = QStringLiteral("partly set up (no source)");
        break;
    case SetupState::noDestination:
        text = QStringLiteral("partly set up (no destination)");
        break;
    case SetupState::setUp:
        text = QStringLiteral("set up");
        break;
    }
    Log::shared().info(QStringLiteral("app"), QStringLiteral("setup state: ") + text);
}

void AppModel::isRunningDidChange() {
    if (isRunning_) {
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
    const qint64 elapsed = spinStarted_.isValid() ? spinStarted_.msecsTo(now()) : 1000;
    const qint64 delay = std::max<qint64>(0, 1000 - elapsed);
    QPointer<AppModel> self(this);
    services_.delays->after(std::chrono::milliseconds(delay), this, [self] {
        if (self)
            self->finishSpin();
    });
}

void AppModel::spinStep() {
    setSpinAngle(std::fmod(spinAngle_ + 36.0, 360.0));
    refreshStatusIcon();
}

void AppModel::finishSpin() {
    if (isRunning_)
        return;
    spinTimer_.reset();
    setSpinning(false);
    setSpinAngle(0);
    refreshStatusIcon();
}
