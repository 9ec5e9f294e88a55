/*
 * Examines the listed sources one after another and keeps their results for the log, the signals
 * and a CSV list. start() fixes the rules and the work list, then queues runNext(0); runNext()
 * gives one source to a detached thread, whose summary returns through the main event loop to
 * sourceDone(), which stores it and calls runNext() for the next index. The preview's own state
 * stays on the main thread: a worker gets copies, plus a cancel flag and a collector held by
 * shared pointers. The progress text doubles as the running state, so it is set before the first
 * hop and cleared at the end.
 */
#include "Copy/DeletePreview.h"

#include "Copy/CopyEngine.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/FolderSlot.h"
#include "Settings/SlotLabels.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <mutex>
#include <thread>

namespace {
const QString category = QStringLiteral("backup");

// Wrapping the field and doubling its inner quotes keeps commas, quotes and line breaks inside one
// CSV cell: a"b becomes "a""b".
QString quoted(const QString &field) {
    QString out = field;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Plain character order: Unicode scalar values of the composed text, not the locale's collation.
bool codePointLess(const QString &a, const QString &b) {
    // Comparing the strings directly would order UTF-16 units and put U+1F600, stored as D83D
    // DE00, before U+FF01; as whole code points it comes after. Composing first makes e followed
    // by U+0301 sort as U+00E9.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}
} // namespace

int DeletePreview::SourceResult::count(std::initializer_list<DryRunVerdict> verdicts) const {
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const DryRunEntry &entry) {
        return std::find(verdicts.begin(), verdicts.end(), entry.verdict) != verdicts.end();
    }));
}

QString DeletePreview::SourceResult::logSummary() const {
    if (summary.failure)
        return QStringLiteral("not checked — ") + *summary.failure;
    using V = DryRunVerdict;
    // The numbers overlap and do not add up to the entries. With 2 wouldDelete, 1
    // wouldCopyThenDelete, 3 wouldCopy and 4 unchanged, the line says would delete 3 (1 of them
    // after copying first), would copy 4, kept 7.
    QString text =
        QStringLiteral("would delete %1 (%2 of them after copying first), would copy %3, kept %4 not old "
                       "enough, too new %5, backup newer %6")
            .arg(count({V::wouldDelete, V::wouldCopyThenDelete}))
            .arg(count({V::wouldCopyThenDelete}))
            .arg(count({V::wouldCopy, V::wouldCopyThenDelete}))
            .arg(count({V::unchanged, V::wouldCopy}))
            .arg(count({V::tooNew}))
            .arg(count({V::keptBackupNewer}));
    // Counted by the entry's flag, not its verdict, so such a file is also in whichever count
    // above its verdict belongs to.
    const auto differs = std::count_if(entries.begin(), entries.end(),
                                       [](const DryRunEntry &entry) { return entry.archiveCopyDiffers; });
    if (differs > 0)
        text += QStringLiteral(", would copy again and keep %1: its archive copy no longer holds its bytes")
                    .arg(qint64(differs));
    if (summary.errors > 0)
        text += QStringLiteral(", unreadable %1").arg(summary.errors);
    if (summary.cancelled)
        text += QStringLiteral(" — CANCELLED, incomplete");
    return text;
}

namespace {
std::mutex sshDryRunLock;
// Callers hold sshDryRunLock while they use the returned reference.
DeletePreview::SSHDryRun &installedSSHDryRun() {
    static DeletePreview::SSHDryRun dryRun;
    return dryRun;
}
} // namespace

void DeletePreview::setSSHDryRun(SSHDryRun dryRun) {
    std::lock_guard guard(sshDryRunLock);
    installedSSHDryRun() = std::move(dryRun);
}

DeletePreview &DeletePreview::shared() {
    // Never deleted, so no QObject destructor runs for it while the program's statics are torn
    // down.
    static DeletePreview *preview = new DeletePreview();
    return *preview;
}

DeletePreview::DeletePreview(QObject *parent) : QObject(parent) {}

QString DeletePreview::label(const SlotID &id) const {
    return (labels_ ? *labels_ : SlotLabels::shared()).shortLabel(id);
}

// Everything a dry run needs is read from the settings and labels here, on the caller's thread,
// and captured by value, because the work runs later on a worker.
QList<DeletePreview::Work> DeletePreview::mountedWorkList(const ArchiveSettings &settings,
                                                          const QString &destination,
                                                          const SlotLabels &labels) {
    const FolderSlot destinationSlot = settings.slot(SlotID::destination());
    QList<Work> work;
    for (const SlotID &id : settings.sourceIDs()) {
        const FolderSlot slot = settings.slot(id);
        if (!slot.enabled)
            continue;
        if (slot.kind == FolderSlot::Kind::ssh && slot.ssh) {
            SSHDryRun sshDryRun;
            {
                // Only the copying of the function is done under the lock; the dry run itself may
                // take long and would otherwise block setSSHDryRun().
                std::lock_guard guard(sshDryRunLock);
                sshDryRun = installedSSHDryRun();
            }
            if (sshDryRun) {
                work.append({id, [sshDryRun, name = labels.shortLabel(id), target = *slot.ssh,
                                  folderName = slot.savesToName(), destination](
                                     const CopyRules &rules, CancelFlag &cancel, DryRunCollector &collector) {
                                 return sshDryRun(name, target, folderName, destination, rules, cancel,
                                                  collector);
                             }});
                continue;
            }
            // The source stays in the list with a failure, so the results show it as not checked
            // instead of leaving it out unnoticed.
            work.append({id, [](const CopyRules &, CancelFlag &, DryRunCollector &) {
                             CopySummary summary;
                             summary.failure =
                                 QStringLiteral("folders on other computers are not checked here yet");
                             return summary;
                         }});
            continue;
        }
        // Without a path there is nothing to examine and the source gets no result at all. An SSH
        // slot that has no target also ends up here.
        if (!slot.path)
            continue;
        CopyJob job;
        job.name = labels.shortLabel(id);
        job.source = *slot.path;
        job.destinationRoot = destination;
        job.expectedShare = slot.shareURL;
        job.expectedFolderID = slot.folderID;
        const QString savesTo = slot.savesToName();
        // An empty name leaves the job's own default in place.
        if (!savesTo.isEmpty())
            job.folderName = savesTo;
        job.destinationShare = destinationSlot.shareURL;
        job.destinationFolderID = destinationSlot.folderID;
        work.append({id, [job](const CopyRules &rules, CancelFlag &cancel, DryRunCollector &collector) {
                         return CopyEngine::run(job, rules, cancel, {}, &collector);
                     }});
    }
    return work;
}

void DeletePreview::setProgressText(const std::optional<QString> &text) {
    // Besides saving a needless signal, this keeps the text's two roles together: a value means a
    // preview is running, and nullopt makes isRunning() false.
    if (progressText_ == text)
        return;
    progressText_ = text;
    emit progressTextChanged();
}

void DeletePreview::start(Model &model) {
    // Capturing the model by reference is enough, because the private start() calls this work list
    // before it returns and does not store it.
    start(model.previewSettings(), [&model](const ArchiveSettings &, const QString &destination) {
        return model.previewWork(destination);
    });
}

void DeletePreview::start(ArchiveSettings &settings) {
    start(settings, workList_);
}

void DeletePreview::start(ArchiveSettings &settings, const WorkList &workList) {
    // The window comes up even when a preview is already running; the call then changes nothing
    // else.
    if (showWindow_)
        showWindow_();
    if (isRunning())
        return;
    const FolderSlot destinationSlot = settings.slot(SlotID::destination());
    if (!destinationSlot.path) {
        setProgressText(std::nullopt);
        results_.clear();
        emit resultsChanged();
        return;
    }
    const QString destination = *destinationSlot.path;
    // A list function given by the caller or installed with setWorkList() takes the place of the
    // built-in list.
    work_ = workList ? workList(settings, destination)
                     : mountedWorkList(settings, destination, labels_ ? *labels_ : SlotLabels::shared());

    // Held within 0 and INT_MAX before narrowing: −3 gives 0, and 3,000,000,000 gives
    // 2,147,483,647 instead of wrapping to a negative number.
    const int days = settings.deleteAfterDays() < 1
                         ? 0
                         : static_cast<int>(std::min<qint64>(settings.deleteAfterDays(), INT_MAX));
    const double minutes =
        settings.backupAfterMinutes() < 1 ? 0.0 : static_cast<double>(settings.backupAfterMinutes());
    if (days_ != days) {
        days_ = days;
        emit daysChanged();
    }
    if (minutes_ != minutes) {
        minutes_ = minutes;
        emit minutesChanged();
    }
    // Passing days_ always fills the optional, so the delete rule applies even at 0 days. The time
    // is taken once, which gives every source the same cut-offs.
    rules_ = CopyRules{minutes_, days_, QDateTime::currentDateTimeUtc()};
    // A new flag for each preview, so an earlier stop does not carry over; it must exist before
    // runNext() reads it.
    cancel_ = std::make_shared<CancelFlag>();
    results_.clear();
    emit resultsChanged();

    // Locations are noted now, so a settings change during the preview cannot put a different
    // place beside a result.
    places_.clear();
    for (const Work &item : work_)
        places_.insert(item.id, settings.slot(item.id).locationText());

    Log::shared().info(category,
                       QStringLiteral("dry run started (delete older than %1 days, older than %2 min): %3 "
                                      "source(s) — nothing is copied or deleted")
                           .arg(days_)
                           .arg(ArchiveSettings::minutesText(minutes_))
                           .arg(work_.size()));
    // From here isRunning() is true, so a second start() before the queued call below is turned
    // away. Queuing lets start() return first, and a stop requested in between ends the preview
    // before any source is examined.
    setProgressText(QStringLiteral("Starting…"));
    QMetaObject::invokeMethod(
        this, [this] { runNext(0); }, Qt::QueuedConnection);
}

void DeletePreview::runNext(int index) {
    // An empty work list ends here at once. A stop that arrives during the last source is still
    // logged as cancelled.
    if (index >= work_.size() || cancel_->isCancelled()) {
        Log::shared().info(category, cancel_->isCancelled() ? QStringLiteral("dry run cancelled")
                                                            : QStringLiteral("dry run finished"));
        setProgressText(std::nullopt);
        cancel_.reset();
        work_.clear();
        // Emitted last, when the flag and the work are already released, so a directly connected
        // slot sees isRunning() false and may start another preview.
        emit finished();
        return;
    }
    const Work item = work_.at(index);
    setProgressText(
        QStringLiteral("Checking %1… (%2 of %3)").arg(label(item.id)).arg(index + 1).arg(work_.size()));
    auto collector = std::make_shared<DryRunCollector>();
    // The worker shares ownership of the flag, so the flag lives as long as the worker may read
    // it.
    auto cancel = cancel_;
    const CopyRules rules = rules_;
    // The worker may outlast this object. The pointer turns null when the object is destroyed, and
    // it is tested only in the call queued to the main thread.
    QPointer<DeletePreview> self(this);
    // One detached worker per source; it touches no model object and hands its summary back to the
    // main thread.
    std::thread([self, item, rules, cancel, collector, index] {
        const CopySummary summary = item.dryRun(rules, *cancel, *collector);
        // The application object is the context, so posting the result does not need the preview
        // to be alive. The collector is read only in that call, after the dry run has stopped
        // filling it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, summary, collector, index] {
                if (self)
                    self->sourceDone(index, summary, collector);
            },
            Qt::QueuedConnection);
    }).detach();
}

void DeletePreview::sourceDone(int index, const CopySummary &summary,
                               const std::shared_ptr<DryRunCollector> &collector) {
    if (index >= work_.size())
        return;
    const SlotID id = work_.at(index).id;
    const QString name = label(id);
    // A stopped source is kept too, with the entries collected so far; its log line then ends in
    // CANCELLED, incomplete.
    SourceResult result{name, places_.value(id), summary, collector->entries()};
    const QString line = result.logSummary();
    results_.append(result);
    emit resultsChanged();
    Log::shared().info(category, QStringLiteral("dry run %1: %2").arg(name, line));
    // Checked before the loop, so a long list is not walked and formatted for lines the log would
    // drop.
    if (Log::shared().minimumLevel() >= LogLevel::debug) {
        for (const DryRunEntry &entry : results_.last().entries) {
            if (entry.verdict == DryRunVerdict::wouldDelete ||
                entry.verdict == DryRunVerdict::wouldCopyThenDelete)
                Log::shared().debug(
                    category,
                    QStringLiteral("dry run %1: would delete %2").arg(name, LogEscape::escaped(entry.rel)));
        }
    }
    // Called after a failure or a stop as well: a failed source does not hold up the next one, and
    // runNext() itself sees the stop and ends the preview.
    runNext(index + 1);
}

void DeletePreview::requestStop() {
    if (!cancel_ || cancel_->isCancelled())
        return;
    // This only raises the flag. The preview counts as running until the worker returns and
    // sourceDone() leads to runNext(), which clears the text.
    cancel_->cancel();
    setProgressText(QStringLiteral("Cancelling…"));
}

QString DeletePreview::csvVerdictText(DryRunVerdict verdict) {
    switch (verdict) {
    case DryRunVerdict::wouldDelete:
        return QStringLiteral("would delete (backup already there)");
    case DryRunVerdict::wouldCopyThenDelete:
        return QStringLiteral("would copy, check, then delete");
    case DryRunVerdict::wouldCopy:
        return QStringLiteral("would copy (kept, not old enough)");
    case DryRunVerdict::unchanged:
        return QStringLiteral("kept (not old enough)");
    case DryRunVerdict::tooNew:
        return QStringLiteral("too new to copy (left alone)");
    case DryRunVerdict::keptBackupNewer:
        return QStringLiteral("kept (backup copy is newer)");
    }
    // Reached only by a value outside the cases above; with no default branch, a compiler can warn
    // when a new verdict has no text.
    return {};
}

QString DeletePreview::csvText() const {
    QStringList lines{QStringLiteral("source,location,path,modified,size_bytes,verdict")};
    for (const SourceResult &result : results_) {
        // A failed source takes a single row with empty path, date and size, and any entries it
        // collected before failing are not listed.
        if (result.summary.failure) {
            lines << QStringList{quoted(result.name),
                                 quoted(result.place),
                                 quoted({}),
                                 quoted({}),
                                 quoted({}),
                                 quoted(QStringLiteral("NOT CHECKED: ") + *result.summary.failure)}
                         .join(QLatin1Char(','));
            continue;
        }
        // Sorted on a copy, so results() keeps the order in which the entries were collected.
        QList<DryRunEntry> entries = result.entries;
        std::stable_sort(entries.begin(), entries.end(), [](const DryRunEntry &a, const DryRunEntry &b) {
            return codePointLess(a.rel, b.rel);
        });
        for (const DryRunEntry &entry : entries) {
            // Date and size go unquoted because their formats hold no comma or quote. The
            // differing-copy flag takes precedence over the verdict, whose text could otherwise
            // announce a deletion for a file that is kept.
            lines << QStringList{quoted(result.name),
                                 quoted(result.place),
                                 quoted(entry.rel),
                                 entry.modified.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")),
                                 QString::number(entry.size),
                                 quoted(entry.archiveCopyDiffers ? archiveCopyDiffersText()
                                                                 : csvVerdictText(entry.verdict))}
                         .join(QLatin1Char(','));
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString DeletePreview::proposedFileName(const QDateTime &now) {
    // The UTC day can differ from the local one: 01:30 on 16 June 2026 at UTC+2 is 23:30 on the
    // 15th, so the name carries 2026-06-15.
    return QStringLiteral("Kestrune would delete ") + now.toUTC().toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".csv");
}

bool DeletePreview::saveList(const QString &path, QString *error) {
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed open or
    // write leaves an existing list at this path as it was.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok)
        ok = file.write(csvText().toUtf8()) >= 0;
    if (ok)
        ok = file.commit();
    else
        file.cancelWriting();
    if (ok) {
        Log::shared().info(category, QStringLiteral("dry run list saved to ") + LogEscape::escaped(path));
        return true;
    }
    const QString reason = file.errorString();
    Log::shared().error(
        category, QStringLiteral("dry run list not saved to %1: %2").arg(LogEscape::escaped(path), reason));
    if (error)
        *error = reason;
    return false;
}

// Its moc code compiles here, not in the library's shared moc file, which every program that uses any
// of the library's objects links whole: a program that only copies then links neither this nor what it calls.
#include "moc_DeletePreview.cpp"
