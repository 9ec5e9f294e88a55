#pragma once

#include "App/KeptFiles.h"
#include "Copy/DiskSpace.h"
#include "Copy/FillEstimator.h"
#include "Records/HistoryStore.h"
#include "Records/RunRecord.h"
#include "Records/StaleAlarm.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class ArchiveSettings;
class Clock;

// Watches what no single run can see on a Backup Station: how long ago the last successful backup
// was and how full the destination disk is. Warns through the log and notices, feeds the attention
// badge of the tray icon, keeps the run history and moves the date of the last successful backup.
// Main thread; only the disk measurement runs elsewhere.
class BackupHealth : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
public:
    // Runs a blocking job off the main thread.
    using Detach = std::function<void(std::function<void()> job)>;
    using Measure = std::function<std::optional<DiskSpace>(const QString &path)>;

    struct Services {
        // The system clock when null.
        std::shared_ptr<Clock> clock;
        // A detached thread per job when empty.
        Detach detach;
        // DiskSpace::measure when empty.
        Measure measure;
    };

    static constexpr int tickSeconds = 60;
    static constexpr int tickToleranceSeconds = 10;

    // Takes ownership of the history store.
    BackupHealth(ArchiveSettings &settings, std::unique_ptr<HistoryStore<RunRecord>> history,
                 Services services = {}, QObject *parent = nullptr);
    ~BackupHealth() override;

    const StaleAlarm alarm{93'600, 86'400};
    const DiskSpace::Thresholds diskThresholds{0.15, 0.05};
    const FillEstimator estimator{1'209'600, 259'200};

    HistoryStore<RunRecord> &history() const { return *history_; }
    const std::optional<DiskSpace> &space() const { return space_; }
    QDateTime now() const { return now_; }
    bool isStarted() const { return timer_.isActive(); }
    bool wasStale() const { return wasStale_; }
    DiskSpace::Level lastDiskLevel() const { return lastDiskLevel_; }
    bool isMeasuring() const { return spaceCheckOut_; }

    // The last successful run, else the moment the setup was complete.
    std::optional<QDateTime> lastGoodDate() const;

    // Starts the one-minute tick once and ticks at once.
    void start();
    void tick();
    // Measures the destination's volume off the main thread, unless a measurement is out.
    void refreshDiskSpace();
    // Stores a measurement and checks the disk level.
    void applyDiskSpace(const std::optional<DiskSpace> &space);
    // History, last successful run, tick.
    void recordRun(const RunRecord &record);

    // The folders where the receive helper keeps what stations' sends replaced: they fill the disk too,
    // and the disk's texts and alarm name them.
    void setKeptFiles(const QList<KeptFiles> &kept);
    const QList<KeptFiles> &keptFiles() const { return keptFiles_; }
    std::optional<QString> keptFilesText() const;

    bool needsAttention() const;
    std::optional<QString> staleText() const;
    std::optional<double> daysUntilFull() const;

    // The rule of a successful run: not stopped, at least one source, no source with a failure.
    static bool isSuccessful(const RunRecord &record);

signals:
    void nowChanged();
    void spaceChanged();
    void historyChanged();

private:
    QDateTime clockNow() const;
    void checkDiskSpace();
    // The destination's folder as measured; empty without one.
    QString destinationFolder() const;
    // A measurement's result, kept only while the folder is still the destination.
    void applyMeasurement(const QString &folder, const std::optional<DiskSpace> &space);
    // Drops the space of a destination that is no longer the destination and measures the new one.
    void followDestination();
    void postDiskNotice();

    ArchiveSettings &settings_;
    std::unique_ptr<HistoryStore<RunRecord>> history_;
    Services services_;
    std::optional<DiskSpace> space_;
    QDateTime now_;
    QTimer timer_;
    bool wasStale_ = false;
    DiskSpace::Level lastDiskLevel_ = DiskSpace::Level::ok;
    bool spaceCheckOut_ = false;
    // The folder the stored space, or the measurement under way, belongs to.
    QString spaceFolder_;
    QList<KeptFiles> keptFiles_;
};
