#pragma once

#include "App/BackupHealth.h"
#include "App/RepeatTimer.h"
#include "App/RunTrigger.h"
#include "App/Scheduler.h"
#include "App/SendingWatch.h"
#include "App/SourceWork.h"
#include "App/StatusIconState.h"
#include "Copy/CancelFlag.h"
#include "Copy/CopyEngine.h"
#include "Copy/DeletePreview.h"
#include "Monitor/FolderMonitor.h"
#include "Records/ETAEstimator.h"
#include "Records/TransferProgress.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SetupState.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct BackupRun;
class Clock;
class DelayedCalls;
class FileRevealer;
class SlotLabels;
class UserDefaults;
struct Platform;

// The central model of a Backup Station: it owns the settings, the folder monitor, the backup
// health with the run history and the watch over sending stations; it turns run requests (the daily
// schedule's URL, the repeat timer, Backup Now) into runs of up to three sources at once and records
// their outcome; it keeps the status the windows, the panel and the tray icon show. One per process,
// on the main thread. On a Remote Station it is built but starts nothing.
class AppModel : public QObject, public DeletePreview::Model {
    Q_OBJECT
    Q_PROPERTY(bool startsBackupMachinery READ startsBackupMachinery CONSTANT)
    Q_PROPERTY(bool isPreparing READ isPreparing NOTIFY isPreparingChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    Q_PROPERTY(int successfulRuns READ successfulRuns NOTIFY successfulRunsChanged)
    Q_PROPERTY(double spinAngle READ spinAngle NOTIFY spinAngleChanged)
    Q_PROPERTY(bool isSpinning READ isSpinning NOTIFY isSpinningChanged)
    Q_PROPERTY(bool relaunching READ relaunching NOTIFY relaunchingChanged)
    Q_PROPERTY(SendingWatch *sending READ sending NOTIFY sendingChanged)
public:
    // Runs one source of a run (collector null) or of a dry run on the calling worker thread.
    using SourceRunner = std::function<CopySummary(const SourceWork &, const CopyRules &, CancelFlag &,
                                                   const CopyEngine::Progress &, DryRunCollector *)>;
    using Detach = std::function<void(std::function<void()> job)>;

    struct Services {
        // The application's own defaults domain (settings, labels, start and view keys).
        std::shared_ptr<UserDefaults> defaults;
        // The older application's domain for the first-launch import; null when it cannot be opened.
        std::shared_ptr<UserDefaults> legacySuite;
        // The system clock when null.
        std::shared_ptr<Clock> clock;
        // Qt timers when null.
        std::shared_ptr<DelayedCalls> delays;
        FolderMonitor::Services monitor;
        BackupHealth::Services health;
        // RunRecord::historyFilePath() when empty.
        QString historyPath;
        // The shared labels when null.
        SlotLabels *labels = nullptr;
        std::shared_ptr<FileRevealer> fileRevealer;
        Scheduler::Services scheduler;
        // The station network's watch; NoSendingStations when empty.
        std::function<std::unique_ptr<SendingWatch>(const SendingWatch::Config &)> makeSending;
        // Writes receive.json for Remote Stations that pair later; nothing when empty.
        std::function<void(const std::optional<QString> &destination)> publishReceiveInfo;
        // runSource / dryRunSource when empty.
        SourceRunner runSource;
        // One new detached thread per job when empty.
        Detach detach;
        // Starts this copy again once the process has ended; the relauncher when empty.
        std::function<bool()> startRelaunch;
        // Ends the application; QCoreApplication::quit when empty.
        std::function<void()> quit;

        // The platform's services, the real copy engine and SSH collection, real threads and timers.
        static Services fromPlatform(const Platform &platform);
    };

    static constexpr int maxParallelSources = 3;
    static constexpr int iconIntervalMs = 500;
    static constexpr int spinIntervalMs = 100;
    static constexpr double reconnectTimeoutSeconds = 30;
    // The shortest repeat interval outside Diagnostics mode, and the floor inside it.
    static constexpr double minimumRepeatMinutes = 5;
    static constexpr double diagnosticsFloorSeconds = 1;

    AppModel(bool startsBackupMachinery, Services services, QObject *parent = nullptr);
    ~AppModel() override;

    // The live model, or null once it is gone.
    static AppModel *current();

    ArchiveSettings &settings() const { return *settings_; }
    FolderMonitor &monitor() const { return *monitor_; }
    BackupHealth &health() const { return *health_; }
    SendingWatch *sending() const { return sending_.get(); }
    SlotLabels &labels() const;
    const std::shared_ptr<UserDefaults> &defaults() const { return services_.defaults; }

    bool startsBackupMachinery() const { return startsBackupMachinery_; }
    bool isPreparing() const { return isPreparing_; }
    bool isRunning() const { return isRunning_; }
    const QString &statusLine() const { return statusLine_; }
    int successfulRuns() const { return successfulRuns_; }
    double spinAngle() const { return spinAngle_; }
    bool isSpinning() const { return isSpinning_; }
    bool relaunching() const { return relaunching_; }
    const QHash<SlotID, TransferProgress> &progress() const { return progress_; }
    const QSet<SlotID> &doneSources() const { return doneSources_; }
    const QSet<SlotID> &startedSources() const { return startedSources_; }
    const QHash<SlotID, QUuid> &sourceChecks() const { return sourceChecks_; }
    const QHash<SlotID, QUuid> &sourceFailures() const { return sourceFailures_; }
    const ETAEstimator &eta() const { return eta_; }
    const std::shared_ptr<CancelFlag> &cancelFlag() const { return cancelFlag_; }
    // The armed one-shot repeat timer, null when none is armed.
    const QTimer *repeatTimer() const { return repeat_.timer(); }
    // How much the armed repeat timer may fire late, in milliseconds.
    qint64 repeatToleranceMs() const { return repeat_.toleranceMs(); }
    // What the tray icon shows now.
    const StatusIconState &statusIconState() const { return statusIconState_; }
    const std::optional<SetupState> &loggedSetupState() const { return loggedSetupState_; }

    // Sources.
    void addSource(FolderSlot slot);
    void removeSource(const SlotID &id);
    // Shows the slot's local folder in the file manager; false only when nothing could show it.
    bool revealInFinder(const SlotID &id);
    void relaunch();
    QString folderMenuLine(const SlotID &id) const;
    std::optional<QString> shareDisplayName(const QString &shareURL) const;
    void handleSettingChange(const QString &line);

    // Run requests.
    void handleURL(const QString &url);
    void requestRun(RunTrigger trigger);
    QStringList refusalReasons() const;

    // Runs.
    void startRun(RunTrigger trigger);
    SourceWorkList sourceWork(const QString &destination) const;
    std::optional<QString> progressText() const;
    void stop();
    // On any thread: hands one progress value of a source to the main thread.
    void publishProgress(const TransferProgress &value, const SlotID &slot);
    // A login to an SSH source's station by hand (the diagnostics' test): a refused host key shows on
    // the source like a run's, a login that works ends it.
    void noteLoginTest(const SlotID &id, const SSHTarget &target, bool hostKeyRefused, bool worked,
                       const QString &message);

    // One source, on its worker thread; touches no model state.
    static CopySummary runSource(const SourceWork &work, const CopyRules &rules, CancelFlag &cancel,
                                 const CopyEngine::Progress &progress);
    static CopySummary dryRunSource(const SourceWork &work, const CopyRules &rules, CancelFlag &cancel,
                                    const CopyEngine::Progress &progress, DryRunCollector &collector);

    // Timers and the tray icon.
    void armRepeatTimer(bool log);
    // What the repeat timer does when it fires.
    void repeatTimerFired();
    std::optional<QDateTime> nextRunDate() const;
    void refreshStatusIcon();
    void logSetupState(SetupState state);
    void spinStep();
    void finishSpin();

    // The delete preview's view of the model.
    ArchiveSettings &previewSettings() override { return *settings_; }
    QList<DeletePreview::Work> previewWork(const QString &destination) override;

    // The rules a run starts with now.
    CopyRules currentRules() const;

signals:
    void sendingChanged();
    void isPreparingChanged();
    void isRunningChanged();
    void statusLineChanged();
    void successfulRunsChanged();
    void spinAngleChanged();
    void isSpinningChanged();
    void relaunchingChanged();
    void progressChanged();
    void doneSourcesChanged();
    void startedSourcesChanged();
    void sourceChecksChanged();
    void sourceFailuresChanged();
    void cancelFlagChanged();
    void repeatTimerChanged();
    void statusIconStateChanged();
    // A run has been summed up and recorded.
    void runFinished();

private:
    using Run = BackupRun;

    QDateTime now() const;
    bool showDiagnostics() const;
    void startMachinery();
    void publishReceiveInfo();
    std::optional<QString> destinationPath() const;

    void setPreparing(bool value);
    void setRunning(bool value);
    void setStatusLine(const QString &text);
    void setSpinAngle(double value);
    void setSpinning(bool value);
    void setCancelFlag(std::shared_ptr<CancelFlag> flag);
    void clearRepeatTimer();
    // Forgets the sources' progress and which have started and finished.
    void clearSourceProgress();

    void prepareRun(RunTrigger trigger);
    void performRunRequest(RunTrigger trigger);
    void finishPreparing();
    void runSources(const std::shared_ptr<Run> &run);
    std::optional<SlotID> startNextSource(const std::shared_ptr<Run> &run);
    // On any thread: hands one progress value of a source to the main thread; with a run, only while
    // that run is the current one.
    static void postProgress(const QPointer<AppModel> &self, const std::shared_ptr<Run> &run,
                             const SlotID &slot, const TransferProgress &value);
    void sourceDone(const std::shared_ptr<Run> &run, const SlotID &slot, const CopySummary &summary);
    void noteSourceFinished(const std::shared_ptr<Run> &run, const SlotID &slot, const CopySummary &summary);
    void noteSSHOutcome(const std::shared_ptr<Run> &run, const SlotID &slot, const CopySummary &summary);
    void finishRun(const std::shared_ptr<Run> &run);
    void isRunningDidChange();

    Services services_;
    const bool startsBackupMachinery_;
    std::unique_ptr<ArchiveSettings> settings_;
    std::unique_ptr<FolderMonitor> monitor_;
    std::unique_ptr<BackupHealth> health_;
    std::unique_ptr<SendingWatch> sending_;

    bool isPreparing_ = false;
    bool isRunning_ = false;
    QString statusLine_ = QStringLiteral("Idle");
    int successfulRuns_ = 0;
    double spinAngle_ = 0;
    bool isSpinning_ = false;
    bool relaunching_ = false;
    QHash<SlotID, TransferProgress> progress_;
    QSet<SlotID> doneSources_;
    QSet<SlotID> startedSources_;
    QHash<SlotID, QUuid> sourceChecks_;
    QHash<SlotID, QUuid> sourceFailures_;
    ETAEstimator eta_{5};
    std::shared_ptr<CancelFlag> cancelFlag_;
    std::optional<SetupState> loggedSetupState_;
    StatusIconState statusIconState_;

    RepeatTimer repeat_;
    QTimer iconTimer_;
    std::unique_ptr<QTimer> spinTimer_;
    QDateTime spinStarted_;
    std::shared_ptr<Run> run_;
};
