#include "RemoteStation/SendRun.h"

#include "Copy/CancelFlag.h"
#include "Platform/HostNames.h"
#include "Platform/PrivateTempFiles.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Records/ByteCountText.h"
#include "RemoteStation/ConfirmedDeletion.h"
#include "RemoteStation/LocalContentHashes.h"
#include "RemoteStation/PushCheckIn.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/SendBatch.h"
#include "RemoteStation/SendFolderTree.h"
#include "RemoteStation/SendListFile.h"
#include "RemoteStation/SendRecords.h"
#include "RemoteStation/SendRunWords.h"
#include "Settings/HostIdentity.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QSysInfo>

#include <algorithm>
#include <optional>

#include <unistd.h>

namespace {

const QString kSendRunCategory = QStringLiteral("send");

using LogEscape::esc;
using SendRunWords::plural;

void report(const SendRun::Progress &progress, std::optional<double> fraction, const QString &line) {
    if (progress)
        progress(fraction, line);
}

qint64 totalSize(const QList<LocalSendFile> &files) {
    qint64 total = 0;
    for (const LocalSendFile &file : files)
        total += file.size;
    return total;
}

// Why the folder can't be sent from, if it can't.
std::optional<QString> whyUnavailable(const SendFolderTree &tree, const QString &path) {
    if (tree.isOpen() && tree.names(QString()))
        return std::nullopt;
    if (!tree.isOpen() || ::access(QFile::encodeName(path).constData(), R_OK | X_OK) != 0)
        return QStringLiteral("folder not available: ") + path;
    return QStringLiteral("cannot list ") + path;
}

// Whether the walk's item is a file that goes on the list to send; counts and logs those that can't go.
bool isSendable(const SendFolderTree::Item &item, const QString &logName, SendFolderSummary &summary) {
    // A copied archive folder brings the Backup Station's own folders along: records of other
    // stations, files that sends replaced there, files being received. They are never sent, nor
    // anything else of those names: the Backup Station would take it for its own.
    if (SendRecords::isArchiveBookkeeping(item.rel)) {
        if (ArchiveBookkeeping::isBookkeepingName(item.name.toStdString()))
            Log::shared().info(kSendRunCategory,
                               logName +
                                   (item.isRegularFile
                                        ? QStringLiteral(": a file named as a folder the Backup Station "
                                                         "keeps for itself is not sent: ")
                                        : QStringLiteral(": a folder the Backup Station keeps for "
                                                         "itself is not sent: ")) +
                                   esc(item.path));
        return false;
    }
    if (!item.readable) {
        ++summary.errors;
        return false;
    }
    if (item.isSymbolicLink || !item.isRegularFile)
        return false;
    if (item.name == QLatin1String(".DS_Store"))
        return false;
    if (item.rel.contains(QLatin1Char('\n'))) {
        ++summary.errors;
        Log::shared().error(kSendRunCategory, logName +
                                                  QStringLiteral(": name with a line break can't be sent: ") +
                                                  esc(item.path));
        return false;
    }
    return true;
}

// Lists the folder's files that may be sent, each with the stamp it was walked with. False when the
// walk was stopped.
bool walkHere(const SendFolderTree &tree, const QString &logName, const CancelFlag &cancel,
              SendFolderSummary &summary, QList<LocalSendFile> &files,
              QHash<QString, SendFolderTree::Stamp> &stamps) {
    const bool walked = tree.walk(
        [&](const SendFolderTree::Item &item) {
            if (cancel.isCancelled()) {
                summary.cancelled = true;
                return false;
            }
            if (isSendable(item, logName, summary)) {
                files.append({item.rel, item.stamp.size, item.stamp.modified()});
                stamps.insert(item.rel, item.stamp);
            }
            return true;
        },
        [&](const QString &path, const QString &error) {
            ++summary.errors;
            Log::shared().error(kSendRunCategory, logName + QStringLiteral(": cannot read ") + esc(path) +
                                                      QStringLiteral(": ") + esc(error));
        });
    return walked && !summary.cancelled;
}

// The files that may go, each with its stamp: their bytes are read here while rsync sends.
LocalContentHashes::Files mayGoToRead(const SendRecords::Classification &sorted,
                                      const QHash<QString, SendFolderTree::Stamp> &stamps,
                                      const SendRules &rules) {
    const QList<LocalSendFile> mayGo =
        SendRecords::deletionCandidates(sorted.alreadyThere + sorted.toSend + sorted.anotherPhoto, rules);
    LocalContentHashes::Files toRead;
    for (const LocalSendFile &file : mayGo)
        toRead.append({file.rel, stamps.value(file.rel)});
    return toRead;
}

// Another photo under the name, of this one's size, may hold this one's very bytes (one photo handed
// round the stations, under other dates): then the archive holds it already, and it is not stored
// again beside itself. Takes those out of `anotherPhoto` and returns them.
QList<LocalSendFile> sameBytesUnderTheName(QList<LocalSendFile> &anotherPhoto, const StationListing &listing,
                                           const SendBatch &batch, const QString &remoteFolder,
                                           SendFolderSummary &summary) {
    QList<LocalSendFile> sameSize;
    for (const LocalSendFile &file : anotherPhoto) {
        const auto listed = listing.constFind(file.rel);
        if (listed != listing.constEnd() && listed->size == file.size)
            sameSize.append(file);
    }
    if (sameSize.isEmpty())
        return {};
    const QList<LocalSendFile> same = batch.heldThere(sameSize, remoteFolder, summary);
    anotherPhoto.removeIf([&](const LocalSendFile &file) { return same.contains(file); });
    return same;
}

// Sends the files the Backup Station lacks, or holds older copies of, into the remote folder. Returns
// those it confirms; `arrivedBeside` those the receive helper archived beside another station's photo of
// the name. Counts nothing when the send failed.
QList<LocalSendFile> sendNew(const SendBatch &batch, const QList<LocalSendFile> &toSend,
                             const StationListing &listing, const QString &remoteFolder,
                             SendFolderSummary &summary, QList<LocalSendFile> &arrivedBeside) {
    const QString &logName = batch.logName;
    QSet<QString> keptAside;
    QSet<QString> placingUntold;
    const QList<LocalSendFile> sentNow =
        batch.send(toSend, remoteFolder, summary, &keptAside, &arrivedBeside, &placingUntold);
    if (summary.failure)
        return sentNow;
    summary.sent = sentNow.size();
    summary.sentBytes = totalSize(sentNow);
    for (const LocalSendFile &file : sentNow) {
        Log::shared().debug(kSendRunCategory, logName + QStringLiteral(": sent ") + esc(file.rel));
        // The receive helper kept another file of this name aside: one the first listing showed, or one
        // another station placed meanwhile. What the listing showed alone replaced nothing where the
        // receive tells what it kept aside (the file went before the transfer, or the listing was wrong);
        // a receive of an earlier version tells nothing, and the listing speaks for it.
        if (keptAside.contains(file.rel) ||
            (placingUntold.contains(file.rel) && listing.contains(file.rel))) {
            summary.replaced << file.rel;
            Log::shared().info(kSendRunCategory,
                               logName + QStringLiteral(": ") + esc(file.rel) +
                                   QStringLiteral(" met another file of that name on the Backup Station — "
                                                  "that one is kept there in ") +
                                   SendRecords::keptFolderName);
        }
    }
    return sentNow;
}

// The photos that go beside another station's photo of their name: those the first listing showed so,
// and those whose bytes the Backup Station was found to hold another photo's under their name after all
// (taken back from what they were counted as), then those the receive helper archived there already.
QList<LocalSendFile> photosForApart(const QList<LocalSendFile> &anotherPhoto,
                                    const QList<LocalSendFile> &differing,
                                    const QList<LocalSendFile> &alreadyThere,
                                    const QList<LocalSendFile> &sentNow,
                                    const QList<LocalSendFile> &arrivedBeside, const QString &logName,
                                    SendFolderSummary &summary) {
    QList<LocalSendFile> apart = anotherPhoto;
    for (const LocalSendFile &file : apart)
        Log::shared().info(
            kSendRunCategory,
            logName + QStringLiteral(": the Backup Station holds another photo named ") + esc(file.rel) +
                QStringLiteral(" — this one is archived beside it, in the station's own folder"));
    for (const LocalSendFile &file : differing) {
        if (alreadyThere.contains(file)) {
            --summary.alreadyThere;
            // Listed with this photo's size and time, yet its bytes are others.
            summary.otherBytes << file.rel;
            Log::shared().error(kSendRunCategory,
                                logName + QStringLiteral(": the Backup Station holds a photo named ") +
                                    esc(file.rel) +
                                    QStringLiteral(" with this one's size and time but other bytes (another "
                                                   "station's, or a copy damaged there) — this one is "
                                                   "archived beside it, in the station's own folder, and "
                                                   "that one is left as it is"));
        } else {
            Log::shared().info(kSendRunCategory,
                               logName + QStringLiteral(": the Backup Station holds another photo named ") +
                                   esc(file.rel) +
                                   QStringLiteral(" — this one is archived beside it, in the station's own "
                                                  "folder"));
        }
        // What the listing confirmed holds other bytes there now: it is sent again, beside.
        if (sentNow.contains(file)) {
            --summary.sent;
            summary.sentBytes -= file.size;
        }
        apart.append(file);
    }
    apart += arrivedBeside;
    return apart;
}

// What a photo archived in the station's own folder stands beside there.
QString besideWhat(const SendFolderSummary &summary, const QString &rel) {
    return summary.otherBytes.contains(rel) ? QStringLiteral("the photo there with other bytes")
                                            : QStringLiteral("another station's photo");
}

// Of the photos found in the station's own folder, those the receive helper put there in this run
// were sent now; the others by an earlier run.
void countArchivedBeside(const QList<LocalSendFile> &archived, const QList<LocalSendFile> &arrivedBeside,
                         const QString &logName, const QString &apartFolder, SendFolderSummary &summary) {
    for (const LocalSendFile &file : archived) {
        if (!arrivedBeside.contains(file)) {
            ++summary.alreadyThere;
            continue;
        }
        ++summary.sent;
        summary.sentBytes += file.size;
        summary.keptApart << file.rel;
        Log::shared().info(kSendRunCategory, logName + QStringLiteral(": archived beside ") +
                                                 besideWhat(summary, file.rel) + QStringLiteral(", in ") +
                                                 esc(apartFolder) + QStringLiteral(": ") + esc(file.rel));
    }
}

// Archives photos whose name the shared folder holds for another photo in the station's own folder
// there, beside it. Returns those that are there afterwards with their size and date: sent now and
// confirmed, or sent by an earlier run. `arrivedBeside` went there in this run already, put there by
// the receive helper: they count as sent.
QList<LocalSendFile> sendApart(const QList<LocalSendFile> &files, const SendBatch &batch,
                               const QString &apartFolder, bool usable, SendFolderSummary &summary,
                               const QList<LocalSendFile> &arrivedBeside = {}) {
    summary.apartFolder = apartFolder;
    const auto notArchived = [&](const QList<LocalSendFile> &kept, const QString &why) {
        summary.errors += kept.size();
        for (const LocalSendFile &file : kept)
            summary.notArchived << file.rel;
        Log::shared().error(kSendRunCategory, batch.logName + QStringLiteral(": ") +
                                                  plural(kept.size(), QStringLiteral("photo")) +
                                                  QStringLiteral(" not archived, kept here: ") + esc(why));
    };
    if (!usable) {
        notArchived(files, QStringLiteral("the station's name can't name a folder on the Backup Station"));
        return {};
    }
    StationListing there;
    try {
        there = batch.link.listNamed(apartFolder, SendBatch::relsOf(files));
    } catch (const LinkError &error) {
        notArchived(files, error.message());
        return {};
    }
    // Sent there by an earlier run: the same size and date under the name in the station's own folder.
    const QList<LocalSendFile> archived = SendRecords::confirmedOnBackupStation(files, there);
    countArchivedBeside(archived, arrivedBeside, batch.logName, apartFolder, summary);
    QList<LocalSendFile> toSend = files;
    toSend.removeIf([&](const LocalSendFile &file) { return archived.contains(file); });
    if (toSend.isEmpty())
        return archived;
    const QList<LocalSendFile> confirmed = batch.send(toSend, apartFolder, summary);
    // Sent like any other photo, only into another folder there.
    summary.sent += confirmed.size();
    summary.sentBytes += totalSize(confirmed);
    QSet<QString> arrived;
    for (const LocalSendFile &file : confirmed) {
        arrived.insert(file.rel);
        summary.keptApart << file.rel;
        Log::shared().info(kSendRunCategory, batch.logName + QStringLiteral(": archived beside ") +
                                                 besideWhat(summary, file.rel) + QStringLiteral(", in ") +
                                                 esc(apartFolder) + QStringLiteral(": ") + esc(file.rel));
    }
    for (const LocalSendFile &file : toSend) {
        if (!arrived.contains(file.rel))
            summary.notArchived << file.rel;
    }
    return archived + confirmed;
}

// Archives the photos in the station's own folder on the Backup Station and deletes here those
// confirmed there as the delete rule allows; those not confirmed there are errors and stay.
void archiveApart(const QList<LocalSendFile> &apart, const SendBatch &batch, const QString &stationName,
                  const QString &remoteFolder, const QList<LocalSendFile> &arrivedBeside,
                  const SendRules &rules, LocalContentHashes &here, SendFolderSummary &summary,
                  QSet<QString> &emptiedParents) {
    const QString &logName = batch.logName;
    const QList<LocalSendFile> archived =
        sendApart(apart, batch, SendRecords::apartFolder(stationName, remoteFolder),
                  SendRecords::isUsableApartName(stationName), summary, arrivedBeside);
    if (summary.cancelled)
        return;
    const QList<LocalSendFile> notConfirmed =
        ConfirmedDeletion(batch).run(SendRecords::deletionCandidates(archived, rules), summary.apartFolder,
                                     here.hashes(), summary, emptiedParents);
    if (notConfirmed.isEmpty())
        return;
    summary.errors += notConfirmed.size();
    for (const LocalSendFile &file : notConfirmed)
        Log::shared().error(kSendRunCategory, logName + QStringLiteral(": not confirmed in ") +
                                                  esc(summary.apartFolder) +
                                                  QStringLiteral(" — kept here: ") + esc(file.rel));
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
            summary = sendFolder(folder, link, rules, cancel, environment.progress, double(i) * share, share,
                                 stationName);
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
                                      const Progress &progress, double base, double share,
                                      const QString &stationName) {
    SendFolderSummary summary;
    const QString name = folder.name();
    const QString logName = esc(name);
    const QString remoteFolder = folder.remoteFolder();

    // There are no folder bookmarks here: the stored path is the folder.
    const SendFolderTree tree(folder.path);
    if (const auto unavailable = whyUnavailable(tree, folder.path)) {
        summary.failure = *unavailable;
        return summary;
    }

    report(progress, std::nullopt, name + QStringLiteral(": listing…"));

    QList<LocalSendFile> files;
    QHash<QString, SendFolderTree::Stamp> stamps;
    if (!walkHere(tree, logName, cancel, summary, files, stamps)) {
        summary.cancelled = true;
        return summary;
    }

    // Only what this folder's own files name is asked for: the folder there may hold a studio's
    // archive.
    StationListing listing;
    try {
        listing = link.listNamed(remoteFolder, SendBatch::relsOf(files));
    } catch (const LinkError &error) {
        summary.failure = error.message();
        return summary;
    }

    const SendRecords::Classification sorted = SendRecords::classifyForSend(files, listing, rules);
    summary.tooNew = sorted.tooNew;
    summary.alreadyThere = sorted.alreadyThere.size();
    if (cancel.isCancelled()) {
        summary.cancelled = true;
        return summary;
    }

    const SendBatch batch{tree, stamps, link, logName, cancel, rules.deleteAfterDays.value_or(0)};
    // The files that may go are read here while rsync sends, so that deleting waits for no reading here
    // once the Backup Station has said what it holds.
    LocalContentHashes here(tree, mayGoToRead(sorted, stamps, rules), cancel);

    QList<LocalSendFile> maybeOnBackup = sorted.alreadyThere;
    QList<LocalSendFile> anotherPhoto = sorted.anotherPhoto;
    const QList<LocalSendFile> heldAlready =
        sameBytesUnderTheName(anotherPhoto, listing, batch, remoteFolder, summary);
    summary.alreadyThere += heldAlready.size();
    maybeOnBackup += heldAlready;
    if (summary.cancelled)
        return summary;
    // Sent, and archived by the receive helper beside another station's photo of the name.
    QList<LocalSendFile> arrivedBeside;
    QList<LocalSendFile> sentNow;
    if (!sorted.toSend.isEmpty()) {
        const qint64 k = sorted.toSend.size();
        report(progress, base,
               name + QStringLiteral(": sending ") + plural(k, QStringLiteral("file")) +
                   QStringLiteral(" (") + ByteCountText::fileSize(totalSize(sorted.toSend)) +
                   QStringLiteral(")…"));
        sentNow = sendNew(batch, sorted.toSend, listing, remoteFolder, summary, arrivedBeside);
        if (summary.failure)
            return summary;
        maybeOnBackup += sentNow;
    }

    report(progress, base + share, name + QStringLiteral(": checking…"));
    if (summary.cancelled)
        return summary;

    // Size and date only say that a file may be this one: another station's photo can share both.
    // Nothing is deleted before the Backup Station's bytes are read and found to be its own; files
    // that stay are not read there again until they are about to go.
    QSet<QString> emptiedParents;
    const QList<LocalSendFile> differing =
        ConfirmedDeletion(batch).run(SendRecords::deletionCandidates(maybeOnBackup, rules), remoteFolder,
                                     here.hashes(), summary, emptiedParents);
    const QList<LocalSendFile> apart = photosForApart(anotherPhoto, differing, sorted.alreadyThere, sentNow,
                                                      arrivedBeside, logName, summary);

    if (!apart.isEmpty() && !summary.cancelled)
        archiveApart(apart, batch, stationName, remoteFolder, arrivedBeside, rules, here, summary,
                     emptiedParents);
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
            work.append(SendFolderTree::parentOf(rel));
        } else {
            Log::shared().error(QStringLiteral("send"),
                                esc(name) + QStringLiteral(": couldn't remove emptied folder ") +
                                    esc(tree.path() + QLatin1Char('/') + rel) + QStringLiteral(": ") +
                                    esc(error));
        }
    }
    return removed;
}
