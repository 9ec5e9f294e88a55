#include "RemoteStation/SendBatch.h"

#include "Copy/CancelFlag.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/ReceiveHelperLines.h"
#include "RemoteStation/SendListFile.h"
#include "RemoteStation/SendRecords.h"
#include "RemoteStation/SendRounds.h"
#include "RemoteStation/SendRunWords.h"

#include <QFile>
#include <QStringList>

namespace {

const QString kSendBatchCategory = QStringLiteral("send");

using LogEscape::esc;
using SendRunWords::plural;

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

// rsync's exit for a transfer ended by an idle limit, its own or the link's.
constexpr int kIdleLimitExit = 30;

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

} // namespace

QStringList SendBatch::relsOf(const QList<LocalSendFile> &files) {
    QStringList rels;
    rels.reserve(files.size());
    for (const LocalSendFile &file : files)
        rels << file.rel;
    return rels;
}

QList<LocalSendFile> SendBatch::send(const QList<LocalSendFile> &files, const QString &into,
                                     SendFolderSummary &summary, QSet<QString> *keptAside,
                                     QList<LocalSendFile> *besideArrived,
                                     QSet<QString> *placingUntold) const {
    QList<LocalSendFile> confirmed;
    QSet<QString> kept;
    QList<LocalSendFile> beside;
    QSet<QString> untold;
    for (const QList<LocalSendFile> &round : SendRounds::apart(files)) {
        confirmed += transfer(round, into, summary, kept, beside, untold);
        if (summary.failure || summary.cancelled)
            break;
    }
    if (keptAside)
        *keptAside = kept;
    if (besideArrived)
        *besideArrived = beside;
    if (placingUntold)
        *placingUntold = untold;
    return confirmed;
}

QList<LocalSendFile> SendBatch::transfer(const QList<LocalSendFile> &files, const QString &into,
                                         SendFolderSummary &summary, QSet<QString> &keptAside,
                                         QList<LocalSendFile> &besideArrived,
                                         QSet<QString> &placingUntold) const {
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
        summary.backupStationDiskFull = ReceiveHelperLines::isDiskFullText(sent.error);
        if (sent.receiveEnded)
            summary.receiveEnded = sent.error.section(QLatin1Char('\n'), 0, 0);
    }
    // Told once the listing shows what arrived: a Backup Station still placing what it received when
    // the idle limit ended the send (a busy disk, another station's files placed first) places it
    // all the same, and a send whose every file is there has not failed.
    const auto tellFailure = [&](bool everyFileArrived) {
        if (!failed)
            return;
        // A receive that ended once it had placed everything (after it said so, or before, and every file
        // is there): the send went well, and no line of the log says it failed.
        if (everyFileArrived && (sent.endedAfterPlacing || sent.receiveEnded)) {
            summary.receiveEnded.reset();
            Log::shared().info(kSendBatchCategory,
                               logName +
                                   QStringLiteral(": the receive on the Backup Station ended (rsync exit "
                                                  "%1) once it had placed what it was sent; every file "
                                                  "sent is there")
                                       .arg(sent.status));
        } else if (everyFileArrived && sent.status == kIdleLimitExit)
            Log::shared().info(kSendBatchCategory,
                               logName + QStringLiteral(": the Backup Station answered nothing for a while "
                                                        "after the files (rsync was ended), yet every file "
                                                        "sent is there"));
        else
            Log::shared().error(kSendBatchCategory, logName +
                                                        QStringLiteral(": rsync exit %1: ").arg(sent.status) +
                                                        LogEscape::escapedLines(sent.error.trimmed()));
    };
    if (const auto said = ReceiveHelperLines::recordWords(sent.error))
        summary.backupStationRecord = *said;
    keptAside += ReceiveHelperLines::keptAsideBelow(sent.error, into);
    if (!sent.placingTold) {
        for (const LocalSendFile &file : files)
            placingUntold.insert(file.rel);
    }
    // What the receive told of it once it had placed everything, or else asked of the Backup Station.
    StationListing after;
    try {
        after = sent.arrived ? *sent.arrived : link.listNamed(into, SendBatch::relsOf(files));
    } catch (const LinkError &error) {
        tellFailure(false);
        summary.failure = QStringLiteral("sent, but can't check what arrived: ") + error.message();
        return {};
    }
    // What the listing shows under the name of a file archived beside is the other station's photo,
    // even of the same size and second.
    const QList<LocalSendFile> beside =
        besideOnly(files, ReceiveHelperLines::archivedBesideBelow(sent.error, into));
    besideArrived += beside;
    QList<LocalSendFile> placed = files;
    placed.removeIf([&](const LocalSendFile &file) { return beside.contains(file); });
    QList<LocalSendFile> confirmed = SendRecords::confirmedOnBackupStation(placed, after);
    // By name: a send's list names each file once, and a search of the list for each file would cost
    // the square of its length.
    QSet<QString> listedConfirmed;
    for (const LocalSendFile &file : confirmed)
        listedConfirmed.insert(file.rel);
    placed.removeIf([&](const LocalSendFile &file) { return listedConfirmed.contains(file.rel); });
    confirmed += heldByContent(placed, ReceiveHelperLines::alreadyHeldBelow(sent.error, into), after);
    tellFailure(confirmed.size() + beside.size() == files.size());
    QSet<QString> confirmedRels;
    for (const LocalSendFile &file : confirmed)
        confirmedRels.insert(file.rel);
    // rsync reads by path: a folder swapped for a link while it ran would have sent a file from
    // elsewhere under this name. A send counts only when the file is still the one walked, reached
    // through real folders only.
    qint64 swapped = 0;
    const QHash<QString, SendFolderTree::Stamp> stampsNow = tree.stamps(relsOf(confirmed));
    confirmed.removeIf([&](const LocalSendFile &file) {
        const auto found = stampsNow.constFind(file.rel);
        const std::optional<SendFolderTree::Stamp> now =
            found == stampsNow.constEnd() ? std::nullopt : std::optional(*found);
        if (now && *now == stamps.value(file.rel))
            return false;
        ++swapped;
        Log::shared().error(kSendBatchCategory,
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
        Log::shared().error(kSendBatchCategory,
                            logName + QStringLiteral(": ") + plural(unconfirmed, QStringLiteral("file")) +
                                QStringLiteral(" not confirmed on the Backup Station — kept here: ") +
                                SendRunWords::unconfirmedNames(missing, after, sent.error, sent.status == 0));
    }
    return confirmed;
}

QList<LocalSendFile> SendBatch::heldThere(const QList<LocalSendFile> &files, const QString &into,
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
        while (to < read.size() && (rels.isEmpty() || nameBytes < hashNamesPerQuestion)) {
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
            Log::shared().error(kSendBatchCategory,
                                logName + QStringLiteral(": ") + plural(to - from, QStringLiteral("file")) +
                                    QStringLiteral(" not compared, kept here: ") + esc(error.message()));
        }
        from = to;
    }
    return held;
}
