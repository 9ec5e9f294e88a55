#include "RemoteStation/SendRun.h"

#include "Copy/CancelFlag.h"
#include "Platform/HostNames.h"
#include "Platform/PrivateTempFiles.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Records/ByteCountText.h"
#include "RemoteStation/PushCheckIn.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/SendFolderTree.h"
#include "RemoteStation/SendListFile.h"
#include "RemoteStation/SendRecords.h"
#include "Settings/HostIdentity.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <unistd.h>

namespace {

const QString kSendRunCategory = QStringLiteral("send");

using LogEscape::esc;

QString plural(qint64 count, const QString &word) {
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

void report(const SendRun::Progress &progress, std::optional<double> fraction, const QString &line) {
    if (progress)
        progress(fraction, line);
}

// The list handed to rsync: each name behind "./" (so no name reads as a comment) and ended by a
// NUL (so no character of a name ends it early).
QByteArray fileListBytes(const QList<LocalSendFile> &files) {
    QByteArray bytes;
    for (const LocalSendFile &file : files) {
        bytes += "./";
        bytes += QFile::encodeName(file.rel);
        bytes += '\0';
    }
    return bytes;
}

qint64 totalSize(const QList<LocalSendFile> &files) {
    qint64 total = 0;
    for (const LocalSendFile &file : files)
        total += file.size;
    return total;
}

// How many unconfirmed files the log line names; the rest are counted.
constexpr qsizetype kNamedUnconfirmed = 3;

// rsync wrote every file, yet another stands under the name: another station's send of the same name
// replaced it at that moment, and the receive helper kept this one aside.
QString replacedMeanwhileReason() {
    return QStringLiteral("another station's file of that name arrived at the same moment — this one is kept "
                          "in ") +
           SendRecords::keptFolderName + QStringLiteral(" on the Backup Station, and here");
}

// Why a sent file is not confirmed: rsync's own line about it, else what the listing after the send
// shows of it.
QString unconfirmedReason(const LocalSendFile &file, const StationListing &after,
                          const QStringList &rsyncLines, bool rsyncSucceeded) {
    if (rsyncSucceeded && after.contains(file.rel))
        return replacedMeanwhileReason();
    for (const QString &line : rsyncLines) {
        if (line.contains(QLatin1Char('"') + file.rel + QLatin1Char('"')) ||
            line.endsWith(QStringLiteral(": ") + file.rel) ||
            line.endsWith(QStringLiteral(": ./") + file.rel) ||
            line.contains(QStringLiteral("/") + file.rel + QLatin1Char('"')))
            return line;
    }
    const auto listed = after.constFind(file.rel);
    if (listed == after.constEnd())
        return QStringLiteral("not there after the send");
    if (listed->size != file.size)
        return QStringLiteral("%1 bytes there, %2 here").arg(listed->size).arg(file.size);
    return QStringLiteral("its date there differs");
}

// "<rel> (<why>)" for the first few, then "and <n> more".
QString unconfirmedNames(const QList<LocalSendFile> &files, const StationListing &after,
                         const QString &rsyncError, bool rsyncSucceeded) {
    static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
    QStringList rsyncLines;
    for (const QString &line : rsyncError.split(breaks, Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty())
            rsyncLines << line.trimmed();
    QStringList named;
    for (qsizetype i = 0; i < files.size() && i < kNamedUnconfirmed; ++i)
        named << esc(files.at(i).rel) + QStringLiteral(" (") +
                     esc(unconfirmedReason(files.at(i), after, rsyncLines, rsyncSucceeded)) +
                     QLatin1Char(')');
    if (files.size() > kNamedUnconfirmed)
        named << QStringLiteral("and %1 more").arg(files.size() - kNamedUnconfirmed);
    return named.join(QStringLiteral(", "));
}

// The Backup Station's rsync ran out of room (ENOSPC, in the C locale the receive helper gives it).
bool isDiskFullText(const QString &rsyncError) {
    return rsyncError.contains(QLatin1String("No space left on device")) ||
           rsyncError.contains(QLatin1String("Disk quota exceeded"));
}

QString parentOf(const QString &rel) {
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : rel.left(slash);
}

} // namespace

QString SendRun::thisStationHost() {
    if (const auto names = HostIdentity::shared()) {
        if (const auto name = names->computerName(); name && !name->isEmpty())
            return *name;
    }
    return QSysInfo::machineHostName();
}

SendRun::Progress SendRun::postingTo(const QPointer<RemoteStationModel> &target) {
    return [target](std::optional<double> fraction, const QString &line) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, fraction, line] {
                if (RemoteStationModel *m = target.data()) {
                    m->setProgressFraction(fraction);
                    m->setProgressLine(line);
                }
            },
            Qt::QueuedConnection);
    };
}

SendRunResult SendRun::runSend(const RemoteStationSettings &settings, BackupStationLink &link,
                               const QString &stationName, const CancelFlag &cancel, const QDateTime &now,
                               const Environment &environment) {
    const auto currentTime = [&environment] {
        return environment.currentTime ? environment.currentTime() : QDateTime::currentDateTimeUtc();
    };
    SendRunResult result;
    result.started = currentTime();
    result.finished = result.started;

    SendRules rules;
    rules.minAgeMinutes = double(settings.olderThanMinutes);
    if (settings.deleteEnabled)
        rules.deleteAfterDays = settings.deleteAfterDays;
    rules.now = now;

    QList<SendFolder> switchedOn;
    for (const SendFolder &folder : settings.folders) {
        if (folder.enabled)
            switchedOn << folder;
    }
    const qint64 n = switchedOn.size();
    const qint64 off = settings.folders.size() - n;
    const QString displayName = settings.backupStation ? settings.backupStation->displayName : QString();

    QString plan = QStringLiteral("send of ") + plural(n, QStringLiteral("folder")) + QStringLiteral(" to ") +
                   (settings.backupStation ? esc(displayName) : QStringLiteral("?")) +
                   QStringLiteral(" as \"") + esc(stationName) + QLatin1Char('"');
    if (off > 0)
        plan += QStringLiteral(" (%1 switched off)").arg(off);
    plan += QStringLiteral(", older than %1 min, ").arg(settings.olderThanMinutes);
    plan += settings.deleteEnabled ? QStringLiteral("delete after %1 days").arg(settings.deleteAfterDays)
                                   : QStringLiteral("no delete");
    Log::shared().info(kSendRunCategory, plan);

    // A send killed mid-way could not remove its list; nothing else ever would.
    if (const int stale = SendListFile::removeStale(PrivateTempFiles::folder()); stale > 0)
        Log::shared().info(kSendRunCategory, QStringLiteral("removed ") +
                                                 plural(stale, QStringLiteral("file list")) +
                                                 QStringLiteral(" left behind by earlier sends"));

    const double share = 1.0 / double(std::max<qint64>(1, n));
    // Remote folder → the name of the folder that sends into it.
    QHash<QString, QString> arrivals;
    for (qsizetype i = 0; i < switchedOn.size(); ++i) {
        const SendFolder &folder = switchedOn.at(i);
        if (cancel.isCancelled()) {
            SendFolderSummary stopped;
            stopped.cancelled = true;
            result.folders.append({folder.id, folder.name(), stopped});
            continue;
        }
        SendFolderSummary summary;
        QString arrival = folder.remoteFolder();
        while (arrival.endsWith(QLatin1Char('/')))
            arrival.chop(1);
        const auto earlier = arrivals.constFind(arrival);
        if (earlier != arrivals.constEnd()) {
            // Its files would land among the earlier folder's: one could replace the other's copies,
            // and the listing could confirm (and so delete) files that never arrived from here.
            summary.failure = QStringLiteral("arrives in the same folder on the Backup Station as ") +
                              *earlier + QStringLiteral(" — give each folder its own arrival folder");
        } else {
            arrivals.insert(arrival, folder.name());
            summary = sendFolder(folder, link, rules, cancel, environment.progress, double(i) * share, share);
        }
        Log::shared().info(kSendRunCategory, esc(folder.name()) + QStringLiteral(" → ") +
                                                 (settings.backupStation ? esc(displayName)
                                                                         : QStringLiteral("Backup Station")) +
                                                 QStringLiteral(": ") + esc(summary.text()));
        result.folders.append({folder.id, folder.name(), summary});
    }
    result.finished = currentTime();

    PushCheckIn checkIn;
    checkIn.station = stationName;
    checkIn.stationHost = environment.stationHost.isEmpty() ? thisStationHost() : environment.stationHost;
    checkIn.started = result.started;
    checkIn.finished = result.finished;
    checkIn.filesSent = result.filesSent();
    checkIn.bytesSent = result.bytesSent();
    checkIn.failures = result.failures();
    checkIn.ok = checkIn.failures == 0 && !result.stopped();
    checkIn.appVersion = SendRecords::appVersionText();
    try {
        link.writeCheckIn(checkIn.encoded());
        result.checkInWritten = true;
        Log::shared().info(
            kSendRunCategory,
            QStringLiteral("check-in written on ") +
                (settings.backupStation ? esc(displayName) : QStringLiteral("the Backup Station")) +
                QStringLiteral(": ") + result.summaryText());
    } catch (const LinkError &error) {
        result.checkInError = error.message();
        result.linkRefusal = error.refusal();
        Log::shared().error(kSendRunCategory, QStringLiteral("check-in NOT written: ") + esc(error.reason()));
    } catch (const std::exception &error) {
        result.checkInError = QString::fromUtf8(error.what());
        Log::shared().error(kSendRunCategory,
                            QStringLiteral("check-in NOT written: ") + esc(*result.checkInError));
    }
    return result;
}

SendFolderSummary SendRun::sendFolder(const SendFolder &folder, BackupStationLink &link,
                                      const SendRules &rules, const CancelFlag &cancel,
                                      const Progress &progress, double base, double share) {
    SendFolderSummary summary;
    const QString name = folder.name();
    const QString logName = esc(name);
    const QString remoteFolder = folder.remoteFolder();

    // There are no folder bookmarks here: the stored path is the folder.
    const SendFolderTree tree(folder.path);
    if (!tree.isOpen() || !tree.names(QString())) {
        if (!tree.isOpen() || ::access(QFile::encodeName(folder.path).constData(), R_OK | X_OK) != 0) {
            summary.failure = QStringLiteral("folder not available: ") + folder.path;
            return summary;
        }
        summary.failure = QStringLiteral("cannot list ") + folder.path;
        return summary;
    }

    report(progress, std::nullopt, name + QStringLiteral(": listing…"));

    QList<LocalSendFile> files;
    QHash<QString, SendFolderTree::Stamp> stamps;
    const bool walked = tree.walk(
        [&](const SendFolderTree::Item &item) {
            if (cancel.isCancelled()) {
                summary.cancelled = true;
                return false;
            }
            // A copied archive folder brings the Backup Station's own folders along: records of other
            // stations and files that sends replaced there. They are never sent.
            if (SendRecords::isArchiveBookkeeping(item.rel)) {
                if (item.name == SendRecords::checkInFolderName || item.name == SendRecords::keptFolderName)
                    Log::shared().info(kSendRunCategory,
                                       logName +
                                           QStringLiteral(": a folder the Backup Station keeps for itself "
                                                          "is not sent: ") +
                                           esc(item.path));
                return true;
            }
            if (!item.readable) {
                ++summary.errors;
                return true;
            }
            if (item.isSymbolicLink || !item.isRegularFile)
                return true;
            if (item.name == QLatin1String(".DS_Store"))
                return true;
            if (item.rel.contains(QLatin1Char('\n'))) {
                ++summary.errors;
                Log::shared().error(kSendRunCategory,
                                    logName + QStringLiteral(": name with a line break can't be sent: ") +
                                        esc(item.path));
                return true;
            }
            files.append({item.rel, item.stamp.size, item.stamp.modified()});
            stamps.insert(item.rel, item.stamp);
            return true;
        },
        [&](const QString &path, const QString &error) {
            ++summary.errors;
            Log::shared().error(kSendRunCategory, logName + QStringLiteral(": cannot read ") + esc(path) +
                                                      QStringLiteral(": ") + esc(error));
        });
    if (!walked || summary.cancelled) {
        summary.cancelled = true;
        return summary;
    }

    StationListing listing;
    try {
        listing = link.listFiles(remoteFolder);
    } catch (const LinkError &error) {
        summary.failure = error.message();
        return summary;
    }

    const SendRecords::Classification sorted = SendRecords::classifyForSend(files, listing, rules);
    summary.tooNew = sorted.tooNew;
    summary.alreadyThere = sorted.alreadyThere.size();
    summary.backupNewer = sorted.backupNewer.size();
    for (const LocalSendFile &file : sorted.backupNewer)
        Log::shared().error(kSendRunCategory,
                            logName +
                                QStringLiteral(": the Backup Station's copy is newer — left alone, "
                                               "kept here too: ") +
                                esc(file.rel));
    if (cancel.isCancelled()) {
        summary.cancelled = true;
        return summary;
    }

    QList<LocalSendFile> deleteStep = sorted.alreadyThere;
    if (!sorted.toSend.isEmpty()) {
        const qint64 k = sorted.toSend.size();
        report(progress, base,
               name + QStringLiteral(": sending ") + plural(k, QStringLiteral("file")) +
                   QStringLiteral(" (") + ByteCountText::fileSize(totalSize(sorted.toSend)) +
                   QStringLiteral(")…"));
        SendListFile list;
        if (const auto problem = list.write(fileListBytes(sorted.toSend))) {
            summary.failure = QStringLiteral("can't write the file list: ") + *problem;
            return summary;
        }
        const BackupStationLink::SendOutcome sent =
            link.send(tree.path(), list.path(), remoteFolder, &cancel);
        if (cancel.isCancelled())
            summary.cancelled = true;
        if (sent.status != 0 && !summary.cancelled) {
            Log::shared().error(kSendRunCategory, logName +
                                                      QStringLiteral(": rsync exit %1: ").arg(sent.status) +
                                                      LogEscape::escapedLines(sent.error.trimmed()));
            summary.refusal = SendRecords::helperRefusal(sent.error);
            summary.backupStationDiskFull = isDiskFullText(sent.error);
        }
        StationListing after;
        try {
            after = link.listFiles(remoteFolder);
        } catch (const LinkError &error) {
            summary.failure = QStringLiteral("sent, but can't check what arrived: ") + error.message();
            return summary;
        }
        QList<LocalSendFile> confirmed = SendRecords::confirmedOnBackupStation(sorted.toSend, after);
        // rsync reads by path: a folder swapped for a link while it ran would have sent a file from
        // elsewhere under this name. A send counts only when the file is still the one walked, reached
        // through real folders only.
        qint64 swapped = 0;
        confirmed.removeIf([&](const LocalSendFile &file) {
            const auto now = tree.stamp(file.rel);
            if (now && *now == stamps.value(file.rel))
                return false;
            ++swapped;
            Log::shared().error(kSendRunCategory,
                                logName + QStringLiteral(": not confirmed: ") + esc(file.rel) +
                                    QStringLiteral(": ") +
                                    (now ? QStringLiteral("it changed while it was sent")
                                         : QStringLiteral("it is gone or reached through a link now")) +
                                    QStringLiteral(" — kept here"));
            return true;
        });
        summary.sent = confirmed.size();
        summary.sentBytes = totalSize(confirmed);
        const qint64 unconfirmed = k - summary.sent - swapped;
        if (swapped > 0 && !summary.cancelled)
            summary.errors += swapped;
        if (unconfirmed > 0 && !summary.cancelled) {
            summary.errors += unconfirmed;
            QSet<QString> listed;
            for (const LocalSendFile &file : SendRecords::confirmedOnBackupStation(sorted.toSend, after))
                listed.insert(file.rel);
            QList<LocalSendFile> missing = sorted.toSend;
            missing.removeIf([&](const LocalSendFile &file) { return listed.contains(file.rel); });
            if (sent.status == 0) {
                for (const LocalSendFile &file : missing) {
                    if (after.contains(file.rel))
                        summary.replacedMeanwhile << file.rel;
                }
                summary.replacedMeanwhile.sort();
            }
            Log::shared().error(kSendRunCategory,
                                logName + QStringLiteral(": ") + plural(unconfirmed, QStringLiteral("file")) +
                                    QStringLiteral(" not confirmed on the Backup Station — kept here: ") +
                                    unconfirmedNames(missing, after, sent.error, sent.status == 0));
        }
        deleteStep += confirmed;
        for (const LocalSendFile &file : confirmed) {
            Log::shared().debug(kSendRunCategory, logName + QStringLiteral(": sent ") + esc(file.rel));
            // The first listing held another file under this name: the receive helper has kept it aside.
            if (listing.contains(file.rel)) {
                summary.replaced << file.rel;
                Log::shared().info(
                    kSendRunCategory,
                    logName + QStringLiteral(": ") + esc(file.rel) +
                        QStringLiteral(" met another file of that name on the Backup Station — "
                                       "that one is kept there in ") +
                        SendRecords::keptFolderName);
            }
        }
    }

    report(progress, base + share, name + QStringLiteral(": checking…"));
    if (summary.cancelled)
        return summary;

    QSet<QString> emptiedParents;
    for (const LocalSendFile &file : SendRecords::deletionCandidates(deleteStep, rules)) {
        if (cancel.isCancelled()) {
            summary.cancelled = true;
            break;
        }
        const SendFolderTree::Stamp walkedStamp = stamps.value(file.rel);
        QString error;
        bool changed = false;
        if (tree.removeFile(file.rel, walkedStamp, &error, &changed)) {
            ++summary.deleted;
            emptiedParents.insert(parentOf(file.rel));
            Log::shared().info(kSendRunCategory,
                               logName +
                                   QStringLiteral(": deleted here (confirmed on the Backup Station, "
                                                  "older than %1 days): ")
                                       .arg(rules.deleteAfterDays.value_or(0)) +
                                   esc(file.rel));
        } else if (changed) {
            Log::shared().info(kSendRunCategory,
                               logName + QStringLiteral(": changed since it was listed, not deleted: ") +
                                   esc(file.rel));
        } else {
            ++summary.errors;
            Log::shared().error(kSendRunCategory, logName + QStringLiteral(": delete failed ") +
                                                      esc(file.rel) + QStringLiteral(": ") + esc(error));
        }
    }
    summary.foldersRemoved = removeEmptiedFolders(emptiedParents, tree, name);
    return summary;
}

qint64 SendRun::removeEmptiedFolders(const QSet<QString> &folderRels, const SendFolderTree &tree,
                                     const QString &name) {
    QStringList work(folderRels.cbegin(), folderRels.cend());
    // Deepest last, so that taking from the end removes children before their parents.
    std::sort(work.begin(), work.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) < b.count(QLatin1Char('/'));
    });
    QSet<QString> visited;
    qint64 removed = 0;
    while (!work.isEmpty()) {
        const QString rel = work.takeLast();
        // The send folder itself is never removed.
        if (rel.isEmpty() || !SendFolderTree::isPlainRelativePath(rel))
            continue;
        if (visited.contains(rel))
            continue;
        visited.insert(rel);
        const auto names = tree.names(rel);
        if (!names)
            continue;
        const bool onlyFinderFiles = std::all_of(names->cbegin(), names->cend(), [](const QString &entry) {
            return entry == QLatin1String(".DS_Store");
        });
        if (!onlyFinderFiles)
            continue;
        QString error;
        if (tree.removeEmptyFolder(rel, &error)) {
            ++removed;
            Log::shared().info(QStringLiteral("send"),
                               esc(name) + QStringLiteral(": removed emptied folder ") + esc(rel));
            work.append(parentOf(rel));
        } else {
            Log::shared().error(QStringLiteral("send"),
                                esc(name) + QStringLiteral(": couldn't remove emptied folder ") +
                                    esc(tree.path() + QLatin1Char('/') + rel) + QStringLiteral(": ") +
                                    esc(error));
        }
    }
    return removed;
}
