/*
 * Deletes files here once the content hashes fetched over the link match those taken here. The
 * files are cut into questions, which run on threads of their own while their answers are taken in
 * the order asked. The matching files of one answer are removed by several threads; the outcomes
 * are then counted and logged on the calling thread, so the summary and the set of parents are
 * touched by that thread alone. Files that do not match go back to the caller.
 */
#include "RemoteStation/ConfirmedDeletion.h"

#include "Copy/CancelFlag.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/LinkError.h"
#include "RemoteStation/SendBatch.h"
#include "RemoteStation/SendFolderTree.h"
#include "RemoteStation/SendRunWords.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <optional>
#include <vector>

namespace {

const QString kDeletionCategory = QStringLiteral("send");

using LogEscape::esc;
using SendRunWords::plural;

// How many bytes of files one question about contents has read on the Backup Station: what it answers
// first has aged by the time it takes to read the rest.
constexpr qint64 kHashBytesPerQuestion = qint64(512) << 20;
// How many questions about contents are out at once.
constexpr size_t kQuestionsAtOnce = 3;
// How many files here are deleted at once.
constexpr qsizetype kRemovalsAtOnce = 4;

} // namespace

ConfirmedDeletion::ConfirmedDeletion(const SendBatch &batch) : batch_(batch) {}

QList<LocalSendFile> ConfirmedDeletion::run(const QList<LocalSendFile> &files, const QString &into,
                                            const QHash<QString, QByteArray> &here,
                                            SendFolderSummary &summary, QSet<QString> &emptiedParents) const {
    // Without a hash from here there is nothing to compare an answer with, so such a file is only
    // logged: it counts neither as an error nor as differing.
    QList<LocalSendFile> asked;
    for (const LocalSendFile &file : files) {
        if (here.contains(file.rel))
            asked.append(file);
        else
            Log::shared().info(kDeletionCategory, batch_.logName +
                                                      QStringLiteral(": changed since it was listed, "
                                                                     "not deleted: ") +
                                                      esc(file.rel));
    }
    const QList<std::pair<qsizetype, qsizetype>> batches = questions(asked);
    struct Answer {
        QHash<QString, QByteArray> there;
        std::optional<LinkError> error;
    };
    const auto ask = [&](std::pair<qsizetype, qsizetype> batch) {
        // The task refers to the caller's list and folder name. Both stay valid because the future
        // of std::async waits for its thread when it is destroyed, also on the early return below.
        return std::async(std::launch::async, [this, &asked, &into, batch] {
            QStringList rels;
            qint64 bytes = 0;
            for (qsizetype i = batch.first; i < batch.second; ++i) {
                rels << asked.at(i).rel;
                bytes += asked.at(i).size;
            }
            Answer answer;
            try {
                answer.there = batch_.link.contentHashes(into, rels, bytes);
            } catch (const LinkError &error) {
                // Carried as a value, so that one failed question does not end the loop for the
                // others.
                answer.error = error;
            }
            return answer;
        });
    };
    // The next batch is asked about while this one is: its login and its reading on the Backup
    // Station go on beside this one's. Each answer is still acted on the moment it is taken: only
    // comparisons and deletions lie between an answer and what it allows.
    std::deque<std::future<Answer>> inFlight;
    // Runs ahead of the loop. With five questions the first round asks 0, 1 and 2 and takes the
    // answer to 0; the second asks 3, the third asks 4. One answer is taken per round in the order
    // asked, so the front one belongs to this round's range.
    qsizetype nextAsked = 0;
    QList<LocalSendFile> differing;
    for (const auto &[from, to] : batches) {
        while (nextAsked < batches.size() && inFlight.size() < kQuestionsAtOnce &&
               !batch_.cancel.isCancelled())
            inFlight.push_back(ask(batches.at(nextAsked++)));
        // Nothing in flight means that a cancel stopped the filling: otherwise this round's
        // question would be out. Files not reached stay here and count as no errors. Returning
        // still waits for the questions under way.
        if (inFlight.empty() || batch_.cancel.isCancelled()) {
            summary.cancelled = true;
            return differing;
        }
        const Answer answer = inFlight.front().get();
        inFlight.pop_front();
        if (answer.error) {
            // The whole question failed, so each of its files counts; none is returned as
            // differing, as nothing is known about the bytes there.
            summary.errors += to - from;
            Log::shared().error(kDeletionCategory, batch_.logName + QStringLiteral(": ") +
                                                       plural(to - from, QStringLiteral("file")) +
                                                       QStringLiteral(" not deleted, kept here: ") +
                                                       esc(answer.error->message()));
            continue;
        }
        QList<LocalSendFile> toGo;
        for (qsizetype i = from; i < to; ++i) {
            const LocalSendFile &file = asked.at(i);
            // Looked up with constFind, since value() would give an empty array for a path the
            // answer lacks.
            const auto found = answer.there.constFind(file.rel);
            if (found != answer.there.constEnd() && *found == here.value(file.rel))
                toGo.append(file);
            else
                differing.append(file);
        }
        // The results stand in the order of the files, and all threads are done by the time the
        // first one is noted.
        const QList<Removal> removals = removeAll(toGo);
        for (qsizetype i = 0; i < toGo.size(); ++i)
            noteRemoval(toGo.at(i), removals.at(i), summary, emptiedParents);
    }
    return differing;
}

QList<std::pair<qsizetype, qsizetype>> ConfirmedDeletion::questions(const QList<LocalSendFile> &asked) {
    // The batches, each at most so many names and bytes.
    QList<std::pair<qsizetype, qsizetype>> batches;
    // Each round starts where the last one ended: the ranges are half open, touch each other and
    // cover the files in order. No files give no questions.
    for (qsizetype from = 0; from < asked.size();) {
        qint64 bytes = 0;
        qsizetype nameBytes = 0;
        qsizetype to = from;
        // The first file is taken whatever its size, or the loop would not move on. The limits are
        // checked before a file is added, so the last one may go past them: files of 300, 300 and
        // 10 MiB give one question of 600 MiB and one of 10 MiB.
        while (to < asked.size() && (to == from || (nameBytes < SendBatch::hashNamesPerQuestion &&
                                                    bytes < kHashBytesPerQuestion))) {
            // Counts the encoded bytes of the name, which can be more than its characters, and one
            // more per name.
            nameBytes += QFile::encodeName(asked.at(to).rel).size() + 1;
            bytes += asked.at(to).size;
            ++to;
        }
        batches.append({from, to});
        from = to;
    }
    return batches;
}

QList<ConfirmedDeletion::Removal> ConfirmedDeletion::removeAll(const QList<LocalSendFile> &toGo) const {
    // Freeing a large photo's blocks takes the disk a few milliseconds: several go at once.
    QList<Removal> removals(toGo.size());
    // Hands each index to one thread only. The list has its full size from the start, so the
    // threads fill different elements and none makes it grow.
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype i = next++; i < toGo.size(); i = next++)
            removals[i] = removeHere(toGo.at(i));
    };
    std::vector<std::future<void>> helpers;
    // Starts at 1 because the calling thread works too: ten files get three helpers, a single file
    // none.
    for (qsizetype i = 1; i < std::min<qsizetype>(kRemovalsAtOnce, toGo.size()); ++i)
        helpers.push_back(std::async(std::launch::async, work));
    work();
    // Waits for the helper, and passes on an exception it threw; the list is complete only after
    // the last one.
    for (std::future<void> &helper : helpers)
        helper.get();
    return removals;
}

ConfirmedDeletion::Removal ConfirmedDeletion::removeHere(const LocalSendFile &file) const {
    Removal removal;
    // The stamp kept for this path goes along, so that a file replaced since its bytes were read
    // is told from a failed deletion.
    removal.removed =
        batch_.tree.removeFile(file.rel, batch_.stamps.value(file.rel), &removal.error, &removal.changed);
    return removal;
}

void ConfirmedDeletion::noteRemoval(const LocalSendFile &file, const Removal &removal,
                                    SendFolderSummary &summary, QSet<QString> &emptiedParents) const {
    const QString &error = removal.error;
    const bool changed = removal.changed;
    if (removal.removed) {
        ++summary.deleted;
        // A set, so many files from one folder leave one entry. It says only that a file left the
        // folder: whether the folder is empty now is not checked here.
        emptiedParents.insert(SendFolderTree::parentOf(file.rel));
        Log::shared().info(kDeletionCategory,
                           batch_.logName +
                               QStringLiteral(": deleted here (confirmed on the Backup Station, "
                                              "older than %1 days): ")
                                   .arg(batch_.deleteAfterDays) +
                               esc(file.rel));
    } else if (changed) {
        Log::shared().info(kDeletionCategory,
                           batch_.logName + QStringLiteral(": changed since it was listed, not deleted: ") +
                               esc(file.rel));
    } else {
        // What neither went nor changed is a real failure; a changed file is logged above without
        // being counted.
        ++summary.errors;
        Log::shared().error(kDeletionCategory, batch_.logName + QStringLiteral(": delete failed ") +
                                                   esc(file.rel) + QStringLiteral(": ") + esc(error));
    }
}
