#pragma once

#include "Copy/CancelFlag.h"
#include "Copy/CopyRules.h"
#include "Copy/CopySummary.h"
#include "Copy/DryRunCollector.h"
#include "Settings/SSHTarget.h"
#include "Settings/SlotID.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class ArchiveSettings;
class SlotLabels;

// "What Would Be Deleted": a dry run of every switched-on source with today's settings, the delete rule
// always applied with the configured days, one source after another on a worker thread. Nothing is
// copied or deleted. Lives on the main thread; the window (in the UI library) shows it.
class DeletePreview : public QObject {
    Q_OBJECT
public:
    struct SourceResult {
        QString name;
        QString place;
        CopySummary summary;
        QList<DryRunEntry> entries;

        int count(std::initializer_list<DryRunVerdict> verdicts) const;
        // "would delete 3 (1 of them after copying first), would copy 2, kept …" or "not checked — …".
        QString logSummary() const;
    };

    // One source of a preview: its slot and the dry run that examines it on a worker thread.
    struct Work {
        SlotID id;
        std::function<CopySummary(const CopyRules &, CancelFlag &, DryRunCollector &)> dryRun;
    };
    // The work list for a destination path; the run controller installs the one that also knows SSH
    // sources.
    using WorkList = std::function<QList<Work>(const ArchiveSettings &, const QString &destination)>;

    // What a preview reads of the application model (which sits above this folder): its settings
    // and the dry runs of its sources, the same work list its backup runs use.
    class Model {
    public:
        virtual ~Model() = default;
        virtual ArchiveSettings &previewSettings() = 0;
        virtual QList<Work> previewWork(const QString &destination) = 0;
    };

    static DeletePreview &shared();
    explicit DeletePreview(QObject *parent = nullptr);

    // Shows the window; starts a preview of the model's sources unless one runs. Returns at once.
    void start(Model &model);
    // The same over settings alone, with the installed or the built-in work list.
    void start(ArchiveSettings &settings);
    // Asks a running preview to stop after the current file.
    void requestStop();

    const QList<SourceResult> &results() const { return results_; }
    const std::optional<QString> &progressText() const { return progressText_; }
    int days() const { return days_; }
    double minutes() const { return minutes_; }
    bool isRunning() const { return progressText_.has_value(); }

    void setWorkList(WorkList workList) { workList_ = std::move(workList); }
    // Called first by every start(); the window installs itself here.
    void setShowWindow(std::function<void()> show) { showWindow_ = std::move(show); }
    void setLabels(SlotLabels *labels) { labels_ = labels; }

    // How an SSH source is examined. The SSH sources install it (they sit above this folder); until
    // then an SSH source comes back not checked.
    using SSHDryRun = std::function<CopySummary(const QString &name, const SSHTarget &target,
                                                const QString &folderName, const QString &destination,
                                                const CopyRules &, CancelFlag &, DryRunCollector &)>;
    static void setSSHDryRun(SSHDryRun dryRun);

    // The local, mounted and SSH sources.
    static QList<Work> mountedWorkList(const ArchiveSettings &settings, const QString &destination,
                                       const SlotLabels &labels);

    // The whole list as CSV text, every entry of every result.
    QString csvText() const;
    // "Kestrune would delete 2026-06-15.csv" for the date in UTC.
    static QString proposedFileName(const QDateTime &now);
    static QString csvVerdictText(DryRunVerdict verdict);
    // The verdict of a photo kept and copied again because its archive copy no longer holds its bytes.
    static QString archiveCopyDiffersText() {
        return QStringLiteral("would copy again and keep (its archive copy no longer holds its bytes)");
    }
    // Writes the CSV atomically and logs the outcome; false with the reason on failure.
    bool saveList(const QString &path, QString *error = nullptr);

signals:
    void resultsChanged();
    void progressTextChanged();
    void daysChanged();
    void minutesChanged();
    // A preview ended (all sources done, or stopped).
    void finished();

private:
    void start(ArchiveSettings &settings, const WorkList &workList);
    void setProgressText(const std::optional<QString> &text);
    void runNext(int index);
    void sourceDone(int index, const CopySummary &summary, const std::shared_ptr<DryRunCollector> &collector);
    QString label(const SlotID &id) const;

    QList<SourceResult> results_;
    std::optional<QString> progressText_;
    int days_ = 0;
    double minutes_ = 0;
    std::shared_ptr<CancelFlag> cancel_;

    // The running preview's work.
    QList<Work> work_;
    CopyRules rules_;
    QHash<SlotID, QString> places_;

    WorkList workList_;
    std::function<void()> showWindow_;
    SlotLabels *labels_ = nullptr;
};
