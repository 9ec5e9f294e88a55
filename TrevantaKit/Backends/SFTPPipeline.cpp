/*
 * Sends LSTAT or REMOVE requests for a list of paths without waiting for each answer before the
 * next request. Both public functions hand one shared loop a way to ask and a way to take an
 * answer, and the loop matches replies to paths by request id. A refused or unreadable reply
 * becomes the failure of its path, while an exception from the client itself ends the whole run.
 */
#include "TrevantaKit/Backends/SFTPPipeline.h"

#include "TrevantaKit/Backends/SFTPOperations.h"
#include "TrevantaKit/TransferError.h"

#include <algorithm>
#include <unordered_map>

namespace TrevantaKit::SFTPPipeline {

namespace {

// SSH_FX_NO_SUCH_FILE.
constexpr quint32 kStatusNoSuchFile = 2;

std::exception_ptr refusal(const SFTPStatusError &status, const QString &path) {
    return std::make_exception_ptr(
        TransferError::remote(TransferError::statusCodeName(status.code), path, status.message));
}

// What one reply that can't be read says about its path alone.
std::exception_ptr unreadable(const QString &path) {
    // Rethrows the exception being handled to sort it by type, so this may only be called from
    // inside a catch block.
    try {
        throw;
    } catch (const SFTPStatusError &status) {
        return refusal(status, path);
    } catch (const std::exception &e) {
        return std::make_exception_ptr(TransferError::underlying(QString::fromUtf8(e.what())));
    } catch (...) {
        return std::make_exception_ptr(
            TransferError::underlying(TransferError::describe(std::current_exception())));
    }
}

// Keeps up to `window` requests out; `ask` queues the request for an index and gives its id, `take`
// reads the answer for an index. Answers come in any order.
template <class Ask, class Take>
void pipelined(SFTPClient &client, qsizetype count, int window, const Ask &ask, const Take &take) {
    // A window of zero or less counts as one; otherwise nothing would be sent and the loop would
    // wait for a reply to no request.
    const std::size_t most = std::size_t(std::max(1, window));
    std::unordered_map<quint32, qsizetype> waiting;
    qsizetype next = 0;
    try {
        while (next < count || !waiting.empty()) {
            // Tops the window up before each read: with five paths and a window of 2, requests 0
            // and 1 go out, and request 2 follows once either is answered.
            while (next < count && waiting.size() < most) {
                waiting.emplace(ask(next), next);
                ++next;
            }
            const SFTPReply reply = client.nextReply();
            const auto found = waiting.find(reply.id);
            // An answer to an earlier caller's request that it left waiting is none of ours.
            if (found == waiting.end())
                continue;
            const qsizetype index = found->second;
            // Forgotten before take runs, so that if take throws, the id already answered isn't
            // abandoned below.
            waiting.erase(found);
            take(index, reply);
        }
    } catch (...) {
        // Requests still unanswered are given up by id, since nobody here will read their replies
        // any more.
        for (const auto &[id, index] : waiting)
            client.abandon(id);
        throw;
    }
}

} // namespace

QList<LinkStatus> linkStatuses(SFTPClient &client, const QStringList &paths, int window) {
    // Sized up front, so each answer can be stored at its path's index in whatever order it
    // arrives.
    QList<LinkStatus> answers(paths.size());
    pipelined(
        client, paths.size(), window, [&](qsizetype index) { return client.queueLstat(paths.at(index)); },
        [&](qsizetype index, const SFTPReply &reply) {
            const QString &path = paths.at(index);
            LinkStatus &answer = answers[index];
            try {
                if (reply.isStatus()) {
                    const SFTPStatusError status = reply.status();
                    // A missing entry is an answer, not a failure: both fields stay empty.
                    if (status.code != kStatusNoSuchFile)
                        answer.failure = refusal(status, path);
                    return;
                }
                // The name is what follows the last slash: "/a/b" gives "b". Without a slash
                // lastIndexOf gives -1, and the whole path is used.
                answer.entry = SFTPOperations::entryFor(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1),
                                                        path, reply.attributes());
            } catch (...) {
                answer.failure = unreadable(path);
            }
        });
    return answers;
}

QList<std::exception_ptr> removeFiles(SFTPClient &client, const QStringList &paths, int window) {
    QList<std::exception_ptr> failures(paths.size());
    pipelined(
        client, paths.size(), window, [&](qsizetype index) { return client.queueRemove(paths.at(index)); },
        [&](qsizetype index, const SFTPReply &reply) {
            try {
                // A slot not written to stays null, which marks the file as removed.
                reply.expectOk();
            } catch (...) {
                failures[index] = unreadable(paths.at(index));
            }
        });
    return failures;
}

} // namespace TrevantaKit::SFTPPipeline
