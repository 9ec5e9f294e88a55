#include "SSH/SSHCollection.h"

#include "Copy/CancelFlag.h"
#include "Copy/DryRunCollector.h"
#include "Copy/Fd.h"
#include "Copy/LetterCase.h"
#include "Copy/ReplacedKeeper.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "SSH/ArrivalWatcher.h"
#include "SSH/ContentCheck.h"
#include "SSH/DeepestFirst.h"
#include "SSH/LocalTree.h"
#include "SSH/ProgressRelay.h"
#include "SSH/RsyncFeed.h"
#include "SSH/RunListFile.h"
#include "SSH/SSHError.h"
#include "SSH/SSHErrorText.h"
#include "SSH/SSHPauses.h"
#include "SSH/SSHStation.h"
#include "SSH/StationDeleteWindow.h"
#include "SSH/StationFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kCollectionCategory = QStringLiteral("ssh");
// Dates within this many seconds are the same date (file systems and the SFTP listing round them
// differently).
constexpr double kTolerance = 2.0;
constexpr double kRelayInterval = 0.25;
// Delete candidates compared by content in one rsync: few enough that the last of them goes soon after
// its comparison, many enough that the comparison's start-up counts for little.
constexpr qsizetype kCheckBatch = 1000;

// Milliseconds since the epoch of the cut-off `seconds` before now; far-off rules saturate instead of
// overflowing, so that an absurd rule deletes nothing rather than everything.
double cutoffMilliseconds(const QDateTime &now, double seconds) {
    if (!std::isfinite(seconds))
        seconds = seconds > 0 ? std::numeric_limits<double>::max() / 4 : 0;
    return double(now.toMSecsSinceEpoch()) - seconds * 1000.0;
}

double millisecondsOf(const QDateTime &date) {
    return double(date.toMSecsSinceEpoch());
}

double collectionSecondsBetween(const QDateTime &later, const QDateTime &earlier) {
    return (millisecondsOf(later) - millisecondsOf(earlier)) / 1000.0;
}

QString quotedForLog(const QString &text) {
    return QLatin1Char('"') + LogEscape::escaped(text) + QLatin1Char('"');
}

// Makes the folder and its missing parents; the reason on failure.
bool makeFolders(const QString &path, QString *error) {
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    if (parent != path && !makeFolders(parent, error))
        return false;
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!QFileInfo(path).isDir()) {
        *error = QStringLiteral("not a folder");
        return false;
    }
    return true;
}

QString parentOfRelative(const QString &rel) {
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : rel.left(slash);
}

// rsync's exits for a transfer that went through but left some files behind (23: some files could not
// be copied; 24: some vanished on the way): the errors of those files, not of the source.
bool isPartialTransfer(int status) {
    return status == 23 || status == 24;
}

// Why a name cannot be written here, or nothing: a component longer than a file name may be, or a path
// too long for this system once rsync's temporary name (".<name>.XXXXXX") is made beside it.
std::optional<QString> nameTooLongHere(const QString &folder, const QString &rel) {
    for (const QString &part : rel.split(QLatin1Char('/'))) {
        if (QFile::encodeName(part).size() > NAME_MAX)
            return QStringLiteral("name too long for this system (more than %1 bytes in one name)")
                .arg(NAME_MAX);
    }
    const qsizetype pathBytes = QFile::encodeName(folder).size() + 1 + rel.toUtf8().size() + 8;
    if (pathBytes >= PATH_MAX)
        return QStringLiteral("name too long for this system (a path of more than %1 bytes)")
            .arg(PATH_MAX - 1);
    // rsync reads each name of its list into a buffer of that size, "./" included.
    if (rel.toUtf8().size() + 2 >= PATH_MAX)
        return QStringLiteral("name too long for rsync's file list");
    return std::nullopt;
}

// rsync's own line about the file, when it wrote one: it quotes the path it names ("…/rel"), or names
// it bare, for a failed verification or at the end of the line after a colon ("could not make way for
// new regular file: Day 3/blocked.JPG").
QString rsyncReasonFor(const QStringList &errorLines, const QString &rel) {
    const QString quotedEnd = rel + QLatin1Char('"');
    const QString bare = QLatin1Char(' ') + rel + QStringLiteral(" failed verification");
    const QString named = QStringLiteral(": ") + rel;
    const QString namedFromList = QStringLiteral(": ./") + rel;
    for (const QString &line : errorLines) {
        const qsizetype at = line.indexOf(quotedEnd);
        if (at > 0 && (line.at(at - 1) == QLatin1Char('"') || line.at(at - 1) == QLatin1Char('/')))
            return line.trimmed();
        if (line.contains(bare))
            return line.trimmed();
        const QString trimmed = line.trimmed();
        if (trimmed.endsWith(named) || trimmed.endsWith(namedFromList))
            return trimmed;
    }
    return QString();
}

QString firstNonEmptyLine(const QString &text) {
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts)) {
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    }
    return QString();
}

// One rsync run of a part of the list and how many files it carried.
struct TransferGroup {
    SSHStation::RsyncResult result;
    qsizetype files = 0;
};

// rsync (3.2.5 and later) checks each name of the file list it receives against the names it asked
// for, and ends the whole transfer with "requested action not supported" when one does not pass;
// long paths fail that check in company that they pass alone.
bool isFileListRejection(const SSHStation::RsyncResult &result) {
    return result.status == 4 && result.error.contains(QLatin1String("rejecting unrequested file-list name"));
}

QString lastNonEmptyLine(const QString &text) {
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString line = lines.at(i).trimmed();
        if (!line.isEmpty())
            return line;
    }
    return QString();
}

} // namespace

CopySummary collectOverSSH(const QString &name, StationFiles &files, const QString &folderName,
                           const QString &destinationRoot, const CopyRules &rules, const CancelFlag &cancel,
                           const SSHProgressSink &progress, DryRunCollector *collector,
                           const SSHRunLink &link) {
    Log &log = Log::shared();
    CopySummary summary;
    // A login check still running is waited for before any outcome, once.
    bool loginAwaited = !link.awaitLogin;
    auto loginFailed = [&] {
        if (loginAwaited)
            return false;
        loginAwaited = true;
        if (const auto failure = link.awaitLogin()) {
            summary.failure = *failure;
            return true;
        }
        return false;
    };

    // 1. The archive must be there.
    if (!QFileInfo(destinationRoot).isDir()) {
        if (!loginFailed())
            summary.failure = QStringLiteral("destination not available: ") + destinationRoot;
        return summary;
    }
    // The "Saves to" name is one folder inside the archive, never a way out of it.
    if (!LocalTree::isPlainRelativePath(folderName) || folderName.contains(QLatin1Char('/'))) {
        if (!loginFailed())
            summary.failure =
                QStringLiteral("archive folder name not usable (\"%1\"). Nothing copied or deleted.")
                    .arg(LogEscape::escaped(folderName));
        return summary;
    }
    const QString sourceFolder =
        (destinationRoot.endsWith(QLatin1Char('/')) ? destinationRoot : destinationRoot + QLatin1Char('/')) +
        folderName;
    // Asked once: only a disk that takes names differing in letter case for one has its listings read.
    LetterCase::Disk disk{true, true};
    if (const int root =
            ::open(QFile::encodeName(destinationRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        root >= 0) {
        disk = LetterCase::ask(root, collector == nullptr);
        ::close(root);
    }
    const double tooNewCutoff = cutoffMilliseconds(rules.now, 60.0 * rules.minAgeMinutes);
    const bool deleteRuleOn = rules.deleteAfterDays.has_value();
    const double deleteCutoff =
        deleteRuleOn ? cutoffMilliseconds(rules.now, 86400.0 * double(*rules.deleteAfterDays)) : 0.0;

    // 2–3. Listing.
    if (progress)
        progress(TransferProgress{});
    QList<StationEntry> listed;
    QStringList unusable;
    QStringList unlisted;
    try {
        listed = files.listFiles(&unusable, &unlisted);
    } catch (...) {
        const QString reason = SSHError::describe(std::current_exception());
        if (!loginFailed())
            summary.failure = QStringLiteral("cannot list the station folder: ") + reason;
        return summary;
    }
    if (loginFailed())
        return summary;
    SSHPauses::pause(SSHPauses::Pause::afterListing);

    // 4.
    if (cancel.isCancelled()) {
        summary.cancelled = true;
        return summary;
    }

    // 5. Decisions.
    for (const QString &rel : unusable) {
        ++summary.errors;
        log.error(kCollectionCategory,
                  QStringLiteral("%1: skipped a file whose name can’t be a file name here: %2")
                      .arg(name, quotedForLog(rel)));
    }
    for (const QString &problem : unlisted) {
        ++summary.errors;
        log.error(kCollectionCategory,
                  QStringLiteral("%1: cannot list %2").arg(name, LogEscape::escaped(problem)));
    }
    QList<StationEntry> toCopy;
    QList<StationEntry> deleteCandidates;
    // The candidates that this run copied (the rest were found unchanged by their size and date).
    QSet<QString> copiedNow;
    {
        LocalTree local(sourceFolder, disk);
        for (const StationEntry &entry : listed) {
            // Every local copy stays inside the source folder, whatever the listing said.
            if (!LocalTree::isPlainRelativePath(entry.rel)) {
                ++summary.errors;
                log.error(kCollectionCategory,
                          QStringLiteral("%1: skipped a file whose name can’t be a file name here: %2")
                              .arg(name, quotedForLog(entry.rel)));
                continue;
            }
            if (entry.rel.contains(QLatin1Char('\n'))) {
                ++summary.errors;
                log.error(kCollectionCategory,
                          QStringLiteral("%1: skipped a file with a line break in its name: %2")
                              .arg(name, quotedForLog(entry.rel)));
                continue;
            }
            if (millisecondsOf(entry.modified) > tooNewCutoff) {
                ++summary.tooNew;
                if (collector)
                    collector->add({entry.rel, entry.size, entry.modified, DryRunVerdict::tooNew});
                continue;
            }
            // Never copied over another name's backup, nor deleted on it.
            if (const std::optional<QString> clash = local.nameClash(entry.rel)) {
                ++summary.errors;
                log.error(kCollectionCategory, QStringLiteral("%1: not copied: %2: %3")
                                                   .arg(name, LogEscape::escaped(entry.rel), *clash));
                continue;
            }
            // Two station paths that the disk takes for one are never sent in one transfer: rsync would
            // write the second over the first, or take it for the first.
            auto plannedClash = [&] {
                const std::optional<QString> clash = local.plannedClash(entry.rel);
                if (clash) {
                    ++summary.errors;
                    log.error(kCollectionCategory, QStringLiteral("%1: not copied: %2: %3")
                                                       .arg(name, LogEscape::escaped(entry.rel), *clash));
                }
                return clash.has_value();
            };
            const auto copy = local.regularFile(entry.rel);
            if (!copy || !copy->modified.isValid()) {
                if (!plannedClash())
                    toCopy.append(entry);
                continue;
            }
            const double newer = collectionSecondsBetween(copy->modified, entry.modified);
            if (copy->size == entry.size && std::abs(newer) <= kTolerance) {
                ++summary.unchanged;
                deleteCandidates.append(entry);
                continue;
            }
            if (newer > kTolerance) {
                ++summary.backupNewer;
                if (collector)
                    collector->add({entry.rel, entry.size, entry.modified, DryRunVerdict::keptBackupNewer});
                else
                    log.error(kCollectionCategory,
                              QStringLiteral("%1: backup copy is newer, left alone: %2")
                                  .arg(name, LogEscape::escaped(local.pathOf(entry.rel))));
                continue;
            }
            if (!plannedClash())
                toCopy.append(entry);
        }
    }
    auto oldEnoughToDelete = [&](const StationEntry &entry) {
        return deleteRuleOn && millisecondsOf(entry.modified) < deleteCutoff;
    };

    // 6. A dry run ends here with what a run would do.
    if (collector) {
        for (const StationEntry &entry : toCopy)
            collector->add(
                {entry.rel, entry.size, entry.modified,
                 oldEnoughToDelete(entry) ? DryRunVerdict::wouldCopyThenDelete : DryRunVerdict::wouldCopy});
        for (const StationEntry &entry : deleteCandidates)
            collector->add(
                {entry.rel, entry.size, entry.modified,
                 oldEnoughToDelete(entry) ? DryRunVerdict::wouldDelete : DryRunVerdict::unchanged});
        return summary;
    }

    // Names this system cannot hold are reported now and never handed to rsync, where one of them
    // would end the whole transfer.
    toCopy.removeIf([&](const StationEntry &entry) {
        const auto tooLong = nameTooLongHere(sourceFolder, entry.rel);
        if (!tooLong)
            return false;
        ++summary.errors;
        log.error(
            kCollectionCategory,
            QStringLiteral("%1: not copied: %2: %3").arg(name, LogEscape::escaped(entry.rel), *tooLong));
        return true;
    });

    // 7. Copying report and the relay that paces every later report.
    qint64 totalBytes = 0;
    for (const StationEntry &entry : toCopy)
        totalBytes += entry.size;
    TransferProgress copying;
    copying.phase = TransferProgress::Phase::copying;
    copying.filesTotal = int(toCopy.size());
    copying.bytesTotal = totalBytes;
    copying.copyStarted = QDateTime::currentDateTimeUtc();
    if (progress)
        progress(copying);
    ProgressRelay relay(copying, kRelayInterval,
                        progress ? progress : ProgressRelay::Sink([](const TransferProgress &) {}));

    // The archive files this run replaces or sets aside are kept, never overwritten, in a run folder of
    // this collection's own (made only once something goes there).
    const Fd destinationFd(
        ::open(QFile::encodeName(destinationRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const ReplacedKeeper keeper(destinationFd.get(), QFile::encodeName(destinationRoot).toStdString(),
                                QFile::encodeName(folderName).toStdString(), rules.now);
    // Whatever way the run is left, the kept folders made for nothing go again.
    struct Tidy {
        const ReplacedKeeper &keeper;
        ~Tidy() { keeper.removeEmptyFolders(); }
    } tidy{keeper};

    if (!toCopy.isEmpty()) {
        // 9. Preparation.
        QString error;
        if (!makeFolders(sourceFolder, &error)) {
            summary.failure = QStringLiteral("cannot create %1: %2").arg(sourceFolder, error);
            return summary;
        }
        // What the archive held before, so that only what this transfer wrote is ever taken back.
        QHash<QString, LocalTree::FileInfo> before;
        {
            const LocalTree local(sourceFolder, disk);
            for (const StationEntry &entry : toCopy) {
                if (const auto copy = local.regularFile(entry.rel))
                    before.insert(entry.rel, *copy);
            }
        }
        // Where no kept folder can be made, the files that would replace one are not copied.
        QString keptFolder;
        std::string keptRel;
        const std::optional<CopyError> keptProblem =
            destinationFd.valid() ? keeper.reserve(keptRel)
                                  : std::optional<CopyError>(CopyError::posix(errno, true));
        if (!keptProblem) {
            keptFolder =
                QDir(destinationRoot).filePath(QFile::decodeName(QByteArray::fromStdString(keptRel)));
        } else {
            toCopy.removeIf([&](const StationEntry &entry) {
                if (!before.contains(entry.rel))
                    return false;
                ++summary.errors;
                log.error(kCollectionCategory, QStringLiteral("%1: not copied: %2: %3")
                                                   .arg(name, LogEscape::escaped(entry.rel),
                                                        LogEscape::escaped(keptProblem->description)));
                return true;
            });
        }
        SSHPauses::pause(SSHPauses::Pause::beforeTransfer);

        // 10. Transfer: one rsync for the whole list, unless rsync turns the list down.
        QHash<QString, qint64> sizes;
        for (const StationEntry &entry : toCopy)
            sizes.insert(entry.rel, entry.size);
        RsyncFeed feed(relay, sizes);
        ArrivalWatcher watcher(sourceFolder, toCopy, [&relay](int doneFiles, qint64 doneBytes) {
            relay.update(false, [&](TransferProgress &state) {
                state.filesDone = doneFiles;
                state.bytesDone = doneBytes;
            });
        });
        watcher.start();
        QList<QList<qsizetype>> pending{QList<qsizetype>()};
        for (qsizetype i = 0; i < toCopy.size(); ++i)
            pending.first().append(i);
        // Each entry's transfer, by index into `transfers`.
        QList<TransferGroup> transfers;
        QHash<qsizetype, qsizetype> transferOf;
        bool splitLogged = false;
        QString listProblem;
        while (!pending.isEmpty() && !cancel.isCancelled()) {
            const QList<qsizetype> group = pending.takeFirst();
            // Each name behind "./" (rsync reads a line beginning with "#" or ";" as a comment) and
            // ended by NUL (rsync also ends a name at a carriage return in a line-separated list).
            QByteArray list;
            for (const qsizetype index : group) {
                list += "./";
                list += toCopy.at(index).rel.toUtf8();
                list += '\0';
            }
            RunListFile listFile;
            if (const auto problem = listFile.write(QStringLiteral("kestrune-"), QStringLiteral(".list"),
                                                    list, link.privateFolder)) {
                listProblem = *problem;
                break;
            }
            const SSHStation::RsyncResult result = SSHStation::rsync(
                files.target(), listFile.path(), sourceFolder, &cancel,
                [&feed](const QString &line) { feed.feed(line); },
                link.rsyncSSHOptions ? link.rsyncSSHOptions() : QStringList(), link.reach, keptFolder);
            listFile.remove();
            if (!cancel.isCancelled() && group.size() > 1 && isFileListRejection(result)) {
                // rsync checks the names it is sent against the ones it asked for, and turns down a
                // whole list of long paths that it takes one by one: the list goes again in halves,
                // down to single files, so that only a file rsync refuses on its own fails.
                if (!splitLogged) {
                    splitLogged = true;
                    log.info(kCollectionCategory,
                             QStringLiteral("%1: rsync turned down the list of %2 files (%3) — sending "
                                            "them in smaller groups")
                                 .arg(name)
                                 .arg(group.size())
                                 .arg(LogEscape::escaped(firstNonEmptyLine(result.error).left(300))));
                }
                const qsizetype half = group.size() / 2;
                pending.prepend(group.mid(half));
                pending.prepend(group.first(half));
                continue;
            }
            for (const qsizetype index : group)
                transferOf.insert(index, transfers.size());
            transfers.append({result, group.size()});
            if (!cancel.isCancelled() && result.status != 0)
                log.error(kCollectionCategory,
                          QStringLiteral("%1: rsync exit %2: %3")
                              .arg(name)
                              .arg(result.status)
                              .arg(LogEscape::escapedLines(result.error.trimmed().right(600))));
        }
        watcher.stop();
        relay.update(false, [](TransferProgress &state) { state.currentFile.reset(); });
        SSHPauses::pause(SSHPauses::Pause::afterTransfer);

        // 11. Outcome.
        if (cancel.isCancelled())
            summary.cancelled = true;
        if (!listProblem.isEmpty() && transfers.isEmpty()) {
            summary.failure = QStringLiteral("cannot write the file list: ") + listProblem;
            return summary;
        }
        if (!listProblem.isEmpty())
            log.error(kCollectionCategory, QStringLiteral("%1: cannot write the file list: %2")
                                               .arg(name, LogEscape::escaped(listProblem)));
        QList<QStringList> errorLinesOf;
        for (const TransferGroup &transfer : transfers)
            errorLinesOf.append(transfer.result.error.split(QRegularExpression(QStringLiteral("[\r\n]")),
                                                            Qt::SkipEmptyParts));

        // 12. Confirmation: a copy counts when it has the listed size and date and the station path it
        // was read from still passes through real folders only; rsync reads through a folder swapped
        // for a link like through any other.
        const LocalTree local(sourceFolder, disk);
        files.forgetFolders();
        // What the transfer moved aside, named: rsync makes the kept folder only when it replaces a file.
        if (const LocalTree keptTree(keptFolder, disk); !keptFolder.isEmpty() && keptTree.isOpen()) {
            for (const StationEntry &entry : toCopy) {
                if (keptTree.regularFile(entry.rel))
                    log.info(kCollectionCategory,
                             QStringLiteral("%1: the archive's earlier file %2 is kept in %3")
                                 .arg(name, LogEscape::escaped(local.pathOf(entry.rel)),
                                      LogEscape::escaped(keptTree.pathOf(entry.rel))));
            }
        }
        for (qsizetype index = 0; index < toCopy.size(); ++index) {
            const StationEntry &entry = toCopy.at(index);
            const auto copy = local.regularFile(entry.rel);
            const auto earlier = before.constFind(entry.rel);
            const bool untouched = copy && earlier != before.constEnd() && earlier->sameFileUnchanged(*copy);
            // What answers to the name under another name is another photo's file: neither its copy nor
            // one to remove.
            const std::optional<QString> clash = copy ? local.nameClash(entry.rel) : std::nullopt;
            QString reason;
            if (clash) {
                reason = *clash;
            } else if (!copy || untouched) {
                reason = QStringLiteral("no copy arrived");
            } else if (copy->size != entry.size) {
                reason = QStringLiteral("size changed while it was copied (listed %1 bytes, copied %2)")
                             .arg(entry.size)
                             .arg(copy->size);
            } else if (!copy->modified.isValid() ||
                       std::abs(collectionSecondsBetween(copy->modified, entry.modified)) > kTolerance) {
                reason = QStringLiteral("date changed while it was copied");
            } else {
                try {
                    if (const auto problem = files.folderProblem(parentOfRelative(entry.rel)))
                        reason = QStringLiteral("read through a changed folder: ") + *problem;
                } catch (...) {
                    reason = QStringLiteral("its folders could not be checked: ") +
                             SSHError::describe(std::current_exception());
                }
            }
            if (reason.isEmpty()) {
                ++summary.copied;
                summary.copiedBytes += entry.size;
                deleteCandidates.append(entry);
                copiedNow.insert(entry.rel);
                log.debug(kCollectionCategory,
                          QStringLiteral("%1: copied %2").arg(name, LogEscape::escaped(entry.rel)));
                continue;
            }
            // What this transfer left under the file's name is not a copy of what was listed: it
            // must not stay to read as a newer backup or as unchanged on the next run. A copy that was
            // there before and that rsync did not touch stays.
            if (copy && !untouched && !clash) {
                if (const auto kept = local.removeFile(entry.rel, *copy))
                    log.error(kCollectionCategory,
                              QStringLiteral("%1: cannot remove the unconfirmed copy %2: %3")
                                  .arg(name, LogEscape::escaped(local.pathOf(entry.rel)), *kept));
            }
            if (summary.cancelled)
                continue;
            QString said;
            if (const auto transfer = transferOf.constFind(index); transfer != transferOf.constEnd()) {
                const TransferGroup &group = transfers.at(*transfer);
                said = rsyncReasonFor(errorLinesOf.at(*transfer), entry.rel);
                // A file sent on its own and refused: whatever rsync said was about it.
                if (said.isEmpty() && group.files == 1 && group.result.status != 0)
                    said = firstNonEmptyLine(group.result.error);
                if (SSHErrorText::lostConnection(group.result.status, group.result.error))
                    said = QStringLiteral("the connection to ") + files.target().displayName +
                           QStringLiteral(" was lost before it was checked");
            } else if (!listProblem.isEmpty()) {
                said = QStringLiteral("cannot write the file list: ") + listProblem;
            }
            ++summary.errors;
            log.error(kCollectionCategory,
                      QStringLiteral("%1: not copied: %2: %3")
                          .arg(name, LogEscape::escaped(entry.rel),
                               clash ? reason : LogEscape::escaped(said.isEmpty() ? reason : said)));
        }
        // Only when no transfer went through at all is it the source's failure rather than its files'.
        const bool anyWentThrough =
            std::any_of(transfers.cbegin(), transfers.cend(), [](const TransferGroup &t) {
                return t.result.status == 0 || isPartialTransfer(t.result.status);
            });
        if (!transfers.isEmpty() && !anyWentThrough && summary.copied == 0 && !summary.cancelled) {
            const SSHStation::RsyncResult &result = transfers.last().result;
            const QString last = lastNonEmptyLine(result.error);
            if (SSHErrorText::lostConnection(result.status, result.error))
                summary.failure = SSHErrorText::lostConnectionText(files.target().displayName, result.status);
            else
                summary.failure = QStringLiteral("rsync failed (exit %1) — %2")
                                      .arg(result.status)
                                      .arg(last.isEmpty() ? QStringLiteral("no detail") : last);
        }
    }

    // 13. Finishing report.
    if (progress) {
        TransferProgress finishing = copying;
        finishing.filesDone = copying.filesTotal;
        finishing.bytesDone = totalBytes;
        finishing.currentFile.reset();
        finishing.phase = TransferProgress::Phase::finishing;
        progress(finishing);
    }

    // 14. The delete phase runs only with the rule on and no stop.
    if (!deleteRuleOn || summary.cancelled || cancel.isCancelled())
        return summary;

    // 15. Delete phase, batch by batch: first rsync compares the batch's station files with their
    // archive copies by content (all SFTP tells of a file is its size and date, which an edit in place
    // can leave as they were); then each old file is looked at again just before it goes, from the
    // station folder down without following a link (StationDeleteWindow).
    QList<StationEntry> oldCandidates;
    for (const StationEntry &candidate : deleteCandidates) {
        if (oldEnoughToDelete(candidate))
            oldCandidates.append(candidate);
    }
    QStringList emptied;
    QSet<QString> emptiedSet;
    for (qsizetype first = 0; first < oldCandidates.size() && !summary.cancelled; first += kCheckBatch) {
        if (cancel.isCancelled()) {
            summary.cancelled = true;
            break;
        }
        const QList<StationEntry> batch = oldCandidates.mid(first, kCheckBatch);
        const LocalTree local(sourceFolder, disk);
        // Each archive copy as it was when compared: only that file is ever set aside.
        QHash<QString, LocalTree::FileInfo> compared;
        QByteArray list;
        for (const StationEntry &candidate : batch) {
            if (const auto copy = local.regularFile(candidate.rel))
                compared.insert(candidate.rel, *copy);
            list += "./";
            list += candidate.rel.toUtf8();
            list += '\0';
        }
        ContentCheck check;
        SSHStation::RsyncResult checked{-1, QString()};
        {
            RunListFile listFile;
            if (const auto problem = listFile.write(QStringLiteral("kestrune-"), QStringLiteral(".check"),
                                                    list, link.privateFolder)) {
                checked.error = QStringLiteral("cannot write the file list: ") + *problem;
            } else {
                checked = SSHStation::rsyncCompare(
                    files.target(), listFile.path(), sourceFolder, &cancel,
                    [&check](const QString &line) { check.feed(line); },
                    link.rsyncSSHOptions ? link.rsyncSSHOptions() : QStringList(), link.reach);
            }
        }
        if (cancel.isCancelled()) {
            summary.cancelled = true;
            break;
        }
        if (checked.status != 0 && !isPartialTransfer(checked.status)) {
            // Nothing of the batch could be compared: nothing of it goes.
            ++summary.errors;
            const QString said =
                SSHErrorText::lostConnection(checked.status, checked.error)
                    ? SSHErrorText::lostConnectionText(files.target().displayName, checked.status)
                    : lastNonEmptyLine(checked.error);
            log.error(kCollectionCategory,
                      QStringLiteral("%1: %2 files not deleted: they could not be compared with their "
                                     "backups: %3")
                          .arg(name)
                          .arg(batch.size())
                          .arg(LogEscape::escaped(
                              said.isEmpty() ? QStringLiteral("rsync exit %1").arg(checked.status) : said)));
            continue;
        }
        const QStringList checkErrors =
            checked.error.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
        StationDeleteWindow{
            files,      name,
            check,      [&checkErrors](const QString &rel) { return rsyncReasonFor(checkErrors, rel); },
            local,      compared,
            keeper,     cancel,
            summary,    emptied,
            emptiedSet, copiedNow}
            .run(batch);
    }

    // 16. Pruning, children before parents; the station folder itself is never removed.
    QSet<QString> tried;
    QStringList work = emptied;
    DeepestFirst::sortDeepestFirst(work);
    while (!work.isEmpty()) {
        const QString folder = work.takeFirst();
        if (folder.isEmpty() || tried.contains(folder))
            continue;
        tried.insert(folder);
        SSHPauses::pause(SSHPauses::Pause::beforePrune, folder);
        bool removed = false;
        QString refused;
        try {
            removed = files.removeFolderIfEmpty(folder, &refused);
        } catch (...) {
            removed = false;
        }
        if (!refused.isEmpty()) {
            ++summary.errors;
            log.error(kCollectionCategory,
                      QStringLiteral("%1: emptied folder not removed %2: %3")
                          .arg(name, LogEscape::escaped(folder), LogEscape::escaped(refused)));
        }
        if (!removed)
            continue;
        ++summary.foldersRemoved;
        const QString parent = parentOfRelative(folder);
        if (!parent.isEmpty()) {
            work.append(parent);
            DeepestFirst::sortDeepestFirst(work);
        }
    }
    return summary;
}
