#include "RemoteStation/SendRun.h"

#include "Copy/CancelFlag.h"
#include "Platform/HostNames.h"
#include "Platform/PrivateTempFiles.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Records/ByteCountText.h"
#include "RemoteStation/LocalContentHashes.h"
#include "RemoteStation/PushCheckIn.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/SendFolderTree.h"
#include "RemoteStation/SendListFile.h"
#include "RemoteStation/SendRecords.h"
#include "RemoteStation/SendRounds.h"
#include "Settings/HostIdentity.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <optional>
#include <vector>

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
// rsync's exit for a transfer ended by an idle limit, its own or the link's.
constexpr int kIdleLimitExit = 30;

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
    // Placed, yet listed only in lower case: the disk's driver shows every name so, and nothing this
    // station sends with a capital is ever confirmed until the disk is mounted otherwise.
    if (listed == after.constEnd() && file.rel != file.rel.toLower() && after.contains(file.rel.toLower()))
        return QStringLiteral("the Backup Station lists it only as %1: its disk shows every name in lower "
                              "case, as NTFS does when mounted with the “ignore_case” option, so it stays "
                              "here; mount that disk again without the “ignore_case” option (as the desktop "
                              "mounts it when it is plugged in) and it is archived as it is")
            .arg(file.rel.toLower());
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

// The files below the remote folder that the receive helper names after `what` in its lines
// ("kestrune receive: <what> <path below the station folder>").
QSet<QString> helperSaidBelow(const QString &errorText, const QString &into, const QString &what) {
    const QString prefix = QStringLiteral("kestrune receive: ") + what + QLatin1Char(' ');
    const QString folder = into.isEmpty() ? QString() : into + QLatin1Char('/');
    QSet<QString> kept;
    for (const QString &line : errorText.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(prefix);
        if (at < 0)
            continue;
        const QString path = line.mid(at + prefix.size());
        if (path.startsWith(folder))
            kept.insert(path.mid(folder.size()));
    }
    return kept;
}

// Another file had their name when they arrived, and the helper kept that one aside.
QSet<QString> keptAsideBelow(const QString &errorText, const QString &into) {
    return helperSaidBelow(errorText, into, QStringLiteral("kept aside"));
}

// Another station's transfer had placed a photo under their name: the helper archived these beside
// it, in the station's own folder, and left that photo in place.
QSet<QString> archivedBesideBelow(const QString &errorText, const QString &into) {
    return helperSaidBelow(errorText, into, QStringLiteral("archived beside"));
}

// The archive held their very bytes under their name already: the helper stored nothing again.
QSet<QString> alreadyHeldBelow(const QString &errorText, const QString &into) {
    return helperSaidBelow(errorText, into, QStringLiteral("already held"));
}

// Files the helper archived beside another station's photo.
QList<LocalSendFile> besideOnly(const QList<LocalSendFile> &files, const QSet<QString> &beside) {
    QList<LocalSendFile> result;
    for (const LocalSendFile &file : files) {
        if (beside.contains(file.rel))
            result.append(file);
    }
    return result;
}

// Files the helper says hold the same bytes as the archive's file of their name, which the listing
// shows with their size (the date there is the other copy's).
QList<LocalSendFile> heldByContent(const QList<LocalSendFile> &files, const QSet<QString> &held,
                                   const StationListing &after) {
    QList<LocalSendFile> result;
    for (const LocalSendFile &file : files) {
        const auto listed = after.constFind(file.rel);
        if (held.contains(file.rel) && listed != after.constEnd() && listed->size == file.size)
            result.append(file);
    }
    return result;
}

// How many bytes of names one question about contents carries; the helper takes at most 4 MiB.
constexpr qsizetype kHashNamesPerQuestion = 1 << 20;
// How many bytes of files one question about contents has read on the Backup Station: what it answers
// first has aged by the time it takes to read the rest.
constexpr qint64 kHashBytesPerQuestion = qint64(512) << 20;
// How many questions about contents are out at once.
constexpr size_t kQuestionsAtOnce = 3;
// How many files here are deleted at once.
constexpr qsizetype kRemovalsAtOnce = 4;

// The steps of one folder's send that work on a batch of its files.
struct Batch {
    const SendFolderTree &tree;
    const QHash<QString, SendFolderTree::Stamp> &stamps;
    BackupStationLink &link;
    const QString &logName;
    const CancelFlag &cancel;
    qint64 deleteAfterDays = 0;

    // Sends the files into the remote folder and returns those that the listing afterwards confirms
    // and that are still the files walked. The rest are errors, named in the log; a listing that
    // can't be read afterwards fails the folder. Files that the receive helper archived beside another
    // station's photo of their name go to `besideArrived` (no error: they are confirmed where they went).
    QList<LocalSendFile> send(const QList<LocalSendFile> &files, const QString &into,
                              SendFolderSummary &summary, QSet<QString> *keptAside = nullptr,
                              QList<LocalSendFile> *besideArrived = nullptr) const {
        QList<LocalSendFile> confirmed;
        QSet<QString> kept;
        QList<LocalSendFile> beside;
        for (const QList<LocalSendFile> &round : SendRounds::apart(files)) {
            confirmed += transfer(round, into, summary, kept, beside);
            if (summary.failure || summary.cancelled)
                break;
        }
        if (keptAside)
            *keptAside = kept;
        if (besideArrived)
            *besideArrived = beside;
        return confirmed;
    }

    // One transfer of send(), whose files hold no letter-case twins.
    QList<LocalSendFile> transfer(const QList<LocalSendFile> &files, const QString &into,
                                  SendFolderSummary &summary, QSet<QString> &keptAside,
                                  QList<LocalSendFile> &besideArrived) const {
        SendListFile list;
        if (const auto problem = list.write(fileListBytes(files))) {
            summary.failure = QStringLiteral("can't write the file list: ") + *problem;
            return {};
        }
        const BackupStationLink::SendOutcome sent = link.send(tree.path(), list.path(), into, &cancel);
        if (cancel.isCancelled())
            summary.cancelled = true;
        const bool failed = sent.status != 0 && !summary.cancelled;
        if (failed) {
            summary.refusal = SendRecords::helperRefusal(sent.error);
            summary.backupStationDiskFull = isDiskFullText(sent.error);
            if (sent.receiveEnded)
                summary.receiveEnded = sent.error.section(QLatin1Char('\n'), 0, 0);
        }
        // Told once the listing shows what arrived: a Backup Station still placing what it received when
        // the idle limit ended the send (a busy disk, another station's files placed first) places it
        // all the same, and a send whose every file is there has not failed.
        const auto tellFailure = [&](bool everyFileArrived) {
            if (!failed)
                return;
            if (everyFileArrived && sent.status == kIdleLimitExit)
                Log::shared().info(kSendRunCategory,
                                   logName +
                                       QStringLiteral(": the Backup Station answered nothing for a while "
                                                      "after the files (rsync was ended), yet every file "
                                                      "sent is there"));
            else
                Log::shared().error(kSendRunCategory,
                                    logName + QStringLiteral(": rsync exit %1: ").arg(sent.status) +
                                        LogEscape::escapedLines(sent.error.trimmed()));
        };
        keptAside += keptAsideBelow(sent.error, into);
        StationListing after;
        try {
            after = link.listFiles(into);
        } catch (const LinkError &error) {
            tellFailure(false);
            summary.failure = QStringLiteral("sent, but can't check what arrived: ") + error.message();
            return {};
        }
        // What the listing shows under the name of a file archived beside is the other station's photo,
        // even of the same size and second.
        const QList<LocalSendFile> beside = besideOnly(files, archivedBesideBelow(sent.error, into));
        besideArrived += beside;
        QList<LocalSendFile> placed = files;
        placed.removeIf([&](const LocalSendFile &file) { return beside.contains(file); });
        QList<LocalSendFile> confirmed = SendRecords::confirmedOnBackupStation(placed, after);
        const QList<LocalSendFile> listedConfirmed = confirmed;
        placed.removeIf([&](const LocalSendFile &file) { return listedConfirmed.contains(file); });
        confirmed += heldByContent(placed, alreadyHeldBelow(sent.error, into), after);
        tellFailure(confirmed.size() + beside.size() == files.size());
        QSet<QString> confirmedRels;
        for (const LocalSendFile &file : confirmed)
            confirmedRels.insert(file.rel);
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
        const qint64 unconfirmed = files.size() - confirmed.size() - swapped - beside.size();
        if (swapped > 0 && !summary.cancelled)
            summary.errors += swapped;
        if (unconfirmed > 0 && !summary.cancelled) {
            summary.errors += unconfirmed;
            QList<LocalSendFile> missing = files;
            missing.removeIf([&](const LocalSendFile &file) {
                return confirmedRels.contains(file.rel) || beside.contains(file);
            });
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
        return confirmed;
    }

    // Those of the files whose very bytes the Backup Station holds under their names below the folder,
    // read here and there now. Deletes nothing; a file that could not be asked about is an error.
    QList<LocalSendFile> heldThere(const QList<LocalSendFile> &files, const QString &into,
                                   SendFolderSummary &summary) const {
        QList<LocalSendFile> read;
        QHash<QString, QByteArray> here;
        for (const LocalSendFile &file : files) {
            if (cancel.isCancelled()) {
                summary.cancelled = true;
                return {};
            }
            if (const auto hash = tree.contentHash(file.rel, stamps.value(file.rel))) {
                here.insert(file.rel, *hash);
                read.append(file);
            }
        }
        QList<LocalSendFile> held;
        qsizetype from = 0;
        while (from < read.size()) {
            QStringList rels;
            qint64 bytes = 0;
            qsizetype nameBytes = 0;
            qsizetype to = from;
            while (to < read.size() && (rels.isEmpty() || nameBytes < kHashNamesPerQuestion)) {
                rels << read.at(to).rel;
                nameBytes += QFile::encodeName(read.at(to).rel).size() + 1;
                bytes += read.at(to).size;
                ++to;
            }
            try {
                const QHash<QString, QByteArray> there = link.contentHashes(into, rels, bytes);
                for (qsizetype i = from; i < to; ++i) {
                    if (there.value(read.at(i).rel) == here.value(read.at(i).rel))
                        held.append(read.at(i));
                }
            } catch (const LinkError &error) {
                summary.errors += to - from;
                Log::shared().error(kSendRunCategory, logName + QStringLiteral(": ") +
                                                          plural(to - from, QStringLiteral("file")) +
                                                          QStringLiteral(" not compared, kept here: ") +
                                                          esc(error.message()));
            }
            from = to;
        }
        return held;
    }

    // Asks the Backup Station what the files' names below the folder hold there, a few at a time, and
    // deletes here at once each file whose bytes there are those read here: nothing else happens between
    // an answer and the deletions it allows. Returns the files found holding other bytes there, or none
    // that can be read. A file not read here (it changed after it was walked) is in no part and stays;
    // one the Backup Station could not be asked about is an error and stays.
    QList<LocalSendFile> deleteConfirmed(const QList<LocalSendFile> &files, const QString &into,
                                         const QHash<QString, QByteArray> &here, SendFolderSummary &summary,
                                         QSet<QString> &emptiedParents) const {
        QList<LocalSendFile> asked;
        for (const LocalSendFile &file : files) {
            if (here.contains(file.rel))
                asked.append(file);
            else
                Log::shared().info(kSendRunCategory, logName +
                                                         QStringLiteral(": changed since it was listed, "
                                                                        "not deleted: ") +
                                                         esc(file.rel));
        }
        // The batches, each at most so many names and bytes.
        QList<std::pair<qsizetype, qsizetype>> batches;
        for (qsizetype from = 0; from < asked.size();) {
            qint64 bytes = 0;
            qsizetype nameBytes = 0;
            qsizetype to = from;
            while (to < asked.size() &&
                   (to == from || (nameBytes < kHashNamesPerQuestion && bytes < kHashBytesPerQuestion))) {
                nameBytes += QFile::encodeName(asked.at(to).rel).size() + 1;
                bytes += asked.at(to).size;
                ++to;
            }
            batches.append({from, to});
            from = to;
        }
        struct Answer {
            QHash<QString, QByteArray> there;
            std::optional<LinkError> error;
        };
        const auto ask = [&](std::pair<qsizetype, qsizetype> batch) {
            return std::async(std::launch::async, [this, &asked, &into, batch] {
                QStringList rels;
                qint64 bytes = 0;
                for (qsizetype i = batch.first; i < batch.second; ++i) {
                    rels << asked.at(i).rel;
                    bytes += asked.at(i).size;
                }
                Answer answer;
                try {
                    answer.there = link.contentHashes(into, rels, bytes);
                } catch (const LinkError &error) {
                    answer.error = error;
                }
                return answer;
            });
        };
        // The next batch is asked about while this one is: its login and its reading on the Backup
        // Station go on beside this one's. Each answer is still acted on the moment it is taken: only
        // comparisons and deletions lie between an answer and what it allows.
        std::deque<std::future<Answer>> inFlight;
        qsizetype nextAsked = 0;
        QList<LocalSendFile> differing;
        for (const auto &[from, to] : batches) {
            while (nextAsked < batches.size() && inFlight.size() < kQuestionsAtOnce && !cancel.isCancelled())
                inFlight.push_back(ask(batches.at(nextAsked++)));
            if (inFlight.empty() || cancel.isCancelled()) {
                summary.cancelled = true;
                return differing;
            }
            const Answer answer = inFlight.front().get();
            inFlight.pop_front();
            if (answer.error) {
                summary.errors += to - from;
                Log::shared().error(kSendRunCategory, logName + QStringLiteral(": ") +
                                                          plural(to - from, QStringLiteral("file")) +
                                                          QStringLiteral(" not deleted, kept here: ") +
                                                          esc(answer.error->message()));
                continue;
            }
            QList<LocalSendFile> toGo;
            for (qsizetype i = from; i < to; ++i) {
                const LocalSendFile &file = asked.at(i);
                const auto found = answer.there.constFind(file.rel);
                if (found != answer.there.constEnd() && *found == here.value(file.rel))
                    toGo.append(file);
                else
                    differing.append(file);
            }
            // Freeing a large photo's blocks takes the disk a few milliseconds: several go at once.
            QList<Removal> removals(toGo.size());
            std::atomic<qsizetype> next{0};
            const auto work = [&] {
                for (qsizetype i = next++; i < toGo.size(); i = next++)
                    removals[i] = removeHere(toGo.at(i));
            };
            std::vector<std::future<void>> helpers;
            for (qsizetype i = 1; i < std::min<qsizetype>(kRemovalsAtOnce, toGo.size()); ++i)
                helpers.push_back(std::async(std::launch::async, work));
            work();
            for (std::future<void> &helper : helpers)
                helper.get();
            for (qsizetype i = 0; i < toGo.size(); ++i)
                noteRemoval(toGo.at(i), removals.at(i), summary, emptiedParents);
        }
        return differing;
    }

    // How the deletion of one file here went.
    struct Removal {
        bool removed = false;
        // It is no longer the file whose bytes were read.
        bool changed = false;
        QString error;
    };

    // Deletes the file here while it is still the file whose bytes were read. Safe on several threads.
    Removal removeHere(const LocalSendFile &file) const {
        Removal removal;
        removal.removed = tree.removeFile(file.rel, stamps.value(file.rel), &removal.error, &removal.changed);
        return removal;
    }

    // Counts and logs how the deletion of a file here went.
    void noteRemoval(const LocalSendFile &file, const Removal &removal, SendFolderSummary &summary,
                     QSet<QString> &emptiedParents) const {
        const QString &error = removal.error;
        const bool changed = removal.changed;
        if (removal.removed) {
            ++summary.deleted;
            emptiedParents.insert(parentOf(file.rel));
            Log::shared().info(kSendRunCategory,
                               logName +
                                   QStringLiteral(": deleted here (confirmed on the Backup Station, "
                                                  "older than %1 days): ")
                                       .arg(deleteAfterDays) +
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
};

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
        Log::shared().info(kSendRunCategory,
                           logName + QStringLiteral(": archived beside another station's photo, in ") +
                               esc(apartFolder) + QStringLiteral(": ") + esc(file.rel));
    }
}

// Archives photos whose name the shared folder holds for another photo in the station's own folder
// there, beside it. Returns those that are there afterwards with their size and date: sent now and
// confirmed, or sent by an earlier run. `arrivedBeside` went there in this run already, put there by
// the receive helper: they count as sent.
QList<LocalSendFile> sendApart(const QList<LocalSendFile> &files, const Batch &batch,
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
        there = batch.link.listFiles(apartFolder);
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
        Log::shared().info(kSendRunCategory, batch.logName +
                                                 QStringLiteral(": archived beside another "
                                                                "station's photo, in ") +
                                                 esc(apartFolder) + QStringLiteral(": ") + esc(file.rel));
    }
    for (const LocalSendFile &file : toSend) {
        if (!arrived.contains(file.rel))
            summary.notArchived << file.rel;
    }
    return archived + confirmed;
}

// Another photo under the name, of this one's size, may hold this one's very bytes (one photo handed
// round the stations, under other dates): then the archive holds it already, and it is not stored
// again beside itself. Takes those out of `anotherPhoto` and returns them.
QList<LocalSendFile> sameBytesUnderTheName(QList<LocalSendFile> &anotherPhoto, const StationListing &listing,
                                           const Batch &batch, const QString &remoteFolder,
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
            // stations, files that sends replaced there, files being received. They are never sent, nor
            // anything else of those names: the Backup Station would take it for its own.
            if (SendRecords::isArchiveBookkeeping(item.rel)) {
                if (ArchiveBookkeeping::isBookkeepingName(item.name.toStdString()))
                    Log::shared().info(
                        kSendRunCategory,
                        logName +
                            (item.isRegularFile
                                 ? QStringLiteral(": a file named as a folder the Backup Station "
                                                  "keeps for itself is not sent: ")
                                 : QStringLiteral(": a folder the Backup Station keeps for "
                                                  "itself is not sent: ")) +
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
    if (cancel.isCancelled()) {
        summary.cancelled = true;
        return summary;
    }

    const Batch batch{tree, stamps, link, logName, cancel, rules.deleteAfterDays.value_or(0)};
    // The files that may go are read here while rsync sends, so that deleting waits for no reading here
    // once the Backup Station has said what it holds.
    const QList<LocalSendFile> mayGo =
        SendRecords::deletionCandidates(sorted.alreadyThere + sorted.toSend + sorted.anotherPhoto, rules);
    LocalContentHashes::Files toRead;
    for (const LocalSendFile &file : mayGo)
        toRead.append({file.rel, stamps.value(file.rel)});
    LocalContentHashes here(tree, std::move(toRead), cancel);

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
        QSet<QString> keptAside;
        sentNow = batch.send(sorted.toSend, remoteFolder, summary, &keptAside, &arrivedBeside);
        if (summary.failure)
            return summary;
        summary.sent = sentNow.size();
        summary.sentBytes = totalSize(sentNow);
        maybeOnBackup += sentNow;
        for (const LocalSendFile &file : sentNow) {
            Log::shared().debug(kSendRunCategory, logName + QStringLiteral(": sent ") + esc(file.rel));
            // Another file had this name, in the first listing or from another station meanwhile: the
            // receive helper has kept it aside.
            if (listing.contains(file.rel) || keptAside.contains(file.rel)) {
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

    // Size and date only say that a file may be this one: another station's photo can share both.
    // Nothing is deleted before the Backup Station's bytes are read and found to be its own; files
    // that stay are not read there again until they are about to go.
    QSet<QString> emptiedParents;
    const QList<LocalSendFile> differing =
        batch.deleteConfirmed(SendRecords::deletionCandidates(maybeOnBackup, rules), remoteFolder,
                              here.hashes(), summary, emptiedParents);
    QList<LocalSendFile> apart = anotherPhoto;
    for (const LocalSendFile &file : differing) {
        if (sorted.alreadyThere.contains(file))
            --summary.alreadyThere;
        // What the listing confirmed holds other bytes there now: it is sent again, beside.
        if (sentNow.contains(file)) {
            --summary.sent;
            summary.sentBytes -= file.size;
        }
        apart.append(file);
    }
    for (const LocalSendFile &file : apart)
        Log::shared().info(
            kSendRunCategory,
            logName + QStringLiteral(": the Backup Station holds another photo named ") + esc(file.rel) +
                QStringLiteral(" — this one is archived beside it, in the station's own folder"));
    apart += arrivedBeside;

    if (!apart.isEmpty() && !summary.cancelled) {
        const QList<LocalSendFile> archived =
            sendApart(apart, batch, SendRecords::apartFolder(stationName, remoteFolder),
                      SendRecords::isUsableApartName(stationName), summary, arrivedBeside);
        if (!summary.cancelled) {
            const QList<LocalSendFile> notConfirmed =
                batch.deleteConfirmed(SendRecords::deletionCandidates(archived, rules), summary.apartFolder,
                                      here.hashes(), summary, emptiedParents);
            if (!notConfirmed.isEmpty()) {
                summary.errors += notConfirmed.size();
                for (const LocalSendFile &file : notConfirmed)
                    Log::shared().error(kSendRunCategory, logName + QStringLiteral(": not confirmed in ") +
                                                              esc(summary.apartFolder) +
                                                              QStringLiteral(" — kept here: ") +
                                                              esc(file.rel));
            }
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
