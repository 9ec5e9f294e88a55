/*
 * Serves one station folder over SFTP: it lists the tree, looks at single files and folders, and
 * deletes what it is told to. Paths relative to the station folder come in, remotePath() puts the
 * resolved root before them, and wait() runs each request on the session's thread under the time
 * limit. The constructor must finish its login before any request, and the first wait that runs
 * out marks the object dead for good. The checks look at each folder from the station folder down
 * with LSTAT, so a link put in a folder's place is noticed. The single and batched checks share
 * chainOf(), stepProblem() and stateOf(), so both judge by the same rules.
 */
#include "SSH/SFTPStationFiles.h"

#include "Copy/ArchiveBookkeeping.h"

#include "SSH/SSHBackground.h"
#include "SSH/SSHError.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHTargetCheck.h"
#include "SSH/SSHTimeLimits.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/Backends/SessionWorker.h"
#include "TrevantaKit/RemotePath.h"
#include "TrevantaKit/TransferError.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <type_traits>

using TrevantaKit::RemoteFile;

namespace {

// Left out of listings, and a folder holding nothing else still counts as empty in
// removeFolderIfEmpty().
const QString kDSStore = QStringLiteral(".DS_Store");

// "a/b/c.jpg" gives "a/b"; "c.jpg" gives the empty string, which stands for the station folder
// itself.
QString stationParentOf(const QString &rel) {
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : rel.left(slash);
}

// A file whose date the server did not send gets a date far ahead, so an age rule takes it for new
// rather than old and does not pick it for deletion.
StationEntry entryFor(const QString &rel, const RemoteFile &file) {
    return StationEntry{rel, file.size, file.modified ? *file.modified : StationEntry::distantFuture()};
}

} // namespace

SFTPStationFiles::SFTPStationFiles(const SSHTarget &target, double waitSeconds,
                                   std::shared_ptr<TrevantaKit::StationReach> reach,
                                   std::optional<TrevantaKit::KnownHostsFile::Lookup> record)
    : target_(target), waitSeconds_(waitSeconds) {
    // Checked before a session exists, so a target that cannot be used costs no connection and
    // leaves nothing to let go.
    if (const auto problem = SSHTargetCheck::problem(target))
        throw TrevantaKit::TransferError::underlying(*problem);
    const TrevantaKit::TransferSite site(
        QUuid::createUuid(), target.displayName, TrevantaKit::TransferProtocolKind::sftp, target.host,
        target.port.value_or(22), target.user, TrevantaKit::TransferSite::AuthMethod::privateKey,
        SSHKey::masterKeyURL(), target.remotePath, SSHTimeLimits::current().sftpConnectSeconds);
    // Everything set on the session from here on has to be in place before connect(), which uses
    // it for the login and the host key check.
    session_ = std::make_shared<TrevantaKit::SFTPSession>(site);
    session_->setKnownHostsPath(SSHKey::knownHostsURL());
    // A station's key is recorded by its sheet on a person's word, never by a run.
    session_->setRecordedKeysOnly();
    if (reach)
        session_->setStationReach(std::move(reach));
    if (record)
        session_->setHostKeyRecord(std::move(*record));
    // The requests copy this pointer and their arguments instead of capturing this object, because
    // a request may still be running after wait() has given up on it.
    TrevantaKit::SFTPSession *session = session_.get();
    try {
        wait<void>([session] { session->connect(std::nullopt); });
    } catch (...) {
        // A connect still under way would hold this thread until it ends.
        letGo();
        // The destructor does not run for an object whose constructor throws, which is why the
        // session was handed over just above.
        throw;
    }
}

SFTPStationFiles::~SFTPStationFiles() {
    letGo();
}

// Moves the session out, leaving session_ null, so no request may follow. It is called only from
// the destructor and from the constructor's failure path.
void SFTPStationFiles::letGo() {
    // A session stuck behind a request that never came back lets go when its own time limits end it.
    SSHBackground::start([session = std::move(session_)] {
        // Nobody is left to hear of a failed disconnect, and an exception must not leave the
        // background work.
        try {
            session->disconnect();
        } catch (...) {
        }
    });
}

// Runs one request on the session's thread and blocks the caller until it ends or the limit
// passes. The request's own exceptions go through to the caller and leave the station usable; only
// a timeout marks it dead.
template <class T> T SFTPStationFiles::wait(std::function<T()> operation) {
    if (dead_)
        throw SSHError::stationStoppedAnswering(waitSeconds_);
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    // Owned by the request too: one that outlives the wait stores into it after nobody reads it.
    auto result = std::make_shared<std::optional<Value>>();
    // Rounded up to whole milliseconds: 60 s gives 60000, and 0.0004 s gives 1 rather than 0. A
    // negative, infinite or NaN limit becomes 0, and the upper bound keeps the conversion to an
    // integer in range.
    const double limit = std::isfinite(waitSeconds_) ? std::clamp(waitSeconds_, 0.0, 1e7) : 0.0;
    try {
        session_->runWithin(std::chrono::milliseconds(static_cast<long long>(std::ceil(limit * 1000.0))),
                            [operation = std::move(operation), result] {
                                // A void request has no value to store, so the result type is bool
                                // there and true only marks that it ended.
                                if constexpr (std::is_void_v<T>) {
                                    operation();
                                    *result = true;
                                } else {
                                    *result = operation();
                                }
                            });
    } catch (const TrevantaKit::SessionWorker::TimedOut &) {
        // Nothing clears this again: the hanging request still occupies the session's thread, and
        // a later one would only queue behind it.
        dead_ = true;
        throw SSHError::stationStoppedAnswering(waitSeconds_);
    }
    if constexpr (!std::is_void_v<T>)
        return std::move(**result);
}

// Asks the server once and keeps the answer. When the request throws, nothing is stored and the
// next call asks again. "/photos/" is asked as "/photos"; a target of "/" is shortened to the
// empty string and asked as "/".
QString SFTPStationFiles::root() {
    if (!resolvedRoot_) {
        QString path = target_.remotePath;
        if (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        const QString asked = path.isEmpty() ? QStringLiteral("/") : path;
        TrevantaKit::SFTPSession *session = session_.get();
        QString resolved = wait<QString>([session, asked] { return session->resolvedPath(asked); });
        if (resolved.endsWith(QLatin1Char('/')))
            resolved.chop(1);
        // A root of "/" is kept as the empty string, so that joining with "/" gives "/a.jpg" and
        // not "//a.jpg".
        resolvedRoot_ = resolved;
        // The rsync pull reads from the same resolved folder.
        target_.remotePath = resolved.isEmpty() ? QStringLiteral("/") : resolved;
    }
    return *resolvedRoot_;
}

// The first call may go to the server through root(), so it can block and throw like any other
// request.
QString SFTPStationFiles::remotePath(const QString &rel) {
    const QString base = root();
    if (rel.isEmpty())
        return base.isEmpty() ? QStringLiteral("/") : base;
    return base + QLatin1Char('/') + rel;
}

// Walks the tree with a stack of folders still to list instead of recursion, starting from the
// empty path. The order of the result follows the stack and is not sorted.
QList<StationEntry> SFTPStationFiles::listFiles(QStringList *unusable, QStringList *unlisted) {
    QList<StationEntry> result;
    QStringList stack{QString()};
    TrevantaKit::SFTPSession *session = session_.get();
    while (!stack.isEmpty()) {
        const QString folder = stack.takeLast();
        const QString path = remotePath(folder);
        QList<RemoteFile> listing;
        try {
            listing = wait<QList<RemoteFile>>([session, path] { return session->listExactly(path); });
        } catch (const TrevantaKit::TransferError &error) {
            // The server's refusal of one folder below the station folder is that folder's own
            // problem; anything else (a lost connection) ends the listing.
            if (folder.isEmpty() || error.errorCase() != TrevantaKit::TransferError::Case::remote)
                throw;
            // The folder is named with the server's reason, so the caller can tell an unlisted
            // folder from an empty one; its siblings are still listed.
            if (unlisted)
                unlisted->append(folder + QStringLiteral(": ") + error.errorDescription());
            continue;
        }
        for (const RemoteFile &file : listing) {
            if (file.name == QLatin1String(".") || file.name == QLatin1String("..") || file.name == kDSStore)
                continue;
            const QString rel = folder.isEmpty() ? file.name : folder + QLatin1Char('/') + file.name;
            // A name that cannot be a local file name would take the copy elsewhere; one that is not
            // UTF-8 was decoded with replacement characters and would name another file on the way
            // back.
            if (!TrevantaKit::RemotePath::isSafeLocalName(file.name) ||
                file.name.contains(QChar::ReplacementCharacter)) {
                // Only files and folders are reported, as links and other kinds would not be
                // collected under a good name either. A folder with such a name is not entered.
                if (unusable &&
                    (file.kind == RemoteFile::Kind::file || file.kind == RemoteFile::Kind::directory))
                    unusable->append(rel);
                continue;
            }
            switch (file.kind) {
            case RemoteFile::Kind::file:
                result.append(entryFor(rel, file));
                break;
            case RemoteFile::Kind::directory:
                // Remote Stations' check-in records are the bookkeeping of the Backup Station whose
                // folder this is, not photos to collect.
                if (file.name != QLatin1String(ArchiveBookkeeping::checkInFolderName))
                    stack.append(rel);
                break;
            // Links are not followed, so the walk can neither leave the station folder nor go
            // round in a circle.
            case RemoteFile::Kind::symlink:
            case RemoteFile::Kind::other:
                break;
            }
        }
    }
    return result;
}

std::optional<RemoteFile> SFTPStationFiles::entryAt(const QString &path) {
    TrevantaKit::SFTPSession *session = session_.get();
    return wait<std::optional<RemoteFile>>([session, path] { return session->linkStatus(path); });
}

// "a/b" gives "", "a", "a/b". The order from the top matters: the callers stop at the first
// problem, which is then the highest folder that is wrong.
QStringList SFTPStationFiles::chainOf(const QString &folderRel) {
    QStringList steps{QString()};
    if (!folderRel.isEmpty()) {
        QString running;
        for (const QString &part : folderRel.split(QLatin1Char('/'))) {
            running = running.isEmpty() ? part : running + QLatin1Char('/') + part;
            steps.append(running);
        }
    }
    return steps;
}

// The ending " is gone" is more than wording: stateOf() reads it to tell a missing folder from a
// refused one, so the two must change together.
std::optional<QString> SFTPStationFiles::stepProblem(const QString &step,
                                                     const std::optional<RemoteFile> &entry) {
    const QString shown = step.isEmpty() ? QStringLiteral("the station folder") : step;
    if (!entry)
        return shown + QStringLiteral(" is gone");
    if (entry->kind == RemoteFile::Kind::symlink)
        return shown + QStringLiteral(" is a link now, not a folder");
    // An entry that came without permissions is refused even when its kind says folder.
    if (!entry->permissions || entry->kind != RemoteFile::Kind::directory)
        return shown + QStringLiteral(" is no longer a folder");
    return std::nullopt;
}

// With remember, a folder found real is not asked about again until forgetFolders(). Problems are
// not remembered, so a folder that failed once is looked at afresh next time.
std::optional<QString> SFTPStationFiles::chainProblem(const QString &folderRel, bool remember) {
    for (const QString &step : chainOf(folderRel)) {
        if (remember && folders_.contains(step))
            continue;
        if (const auto problem = stepProblem(step, entryAt(remotePath(step))))
            return problem;
        if (remember)
            folders_.insert(step);
    }
    return std::nullopt;
}

// Uses the remembered folders, unlike check() and removeFolderIfEmpty(), which ask the server
// about each step every time.
std::optional<QString> SFTPStationFiles::folderProblem(const QString &folderRel) {
    return chainProblem(folderRel, true);
}

// A folder problem decides the state alone and the entry is then ignored, since what was found
// behind a missing or swapped folder says nothing about the file.
StationFileState SFTPStationFiles::stateOf(const QString &rel, const std::optional<QString> &folderProblem,
                                           const std::optional<RemoteFile> &entry) {
    StationFileState state;
    if (folderProblem) {
        // "2024/May is gone" makes the file gone; "2024/May is a link now, not a folder" makes it
        // refused.
        state.kind = folderProblem->endsWith(QLatin1String(" is gone")) ? StationFileState::Kind::gone
                                                                        : StationFileState::Kind::refused;
        state.reason = *folderProblem;
        return state;
    }
    if (!entry) {
        state.kind = StationFileState::Kind::gone;
        state.reason = QStringLiteral("the file is gone");
        return state;
    }
    if (entry->kind == RemoteFile::Kind::symlink) {
        state.kind = StationFileState::Kind::refused;
        state.reason = QStringLiteral("the file is a link now");
        return state;
    }
    if (!entry->permissions || entry->kind != RemoteFile::Kind::file) {
        state.kind = StationFileState::Kind::refused;
        state.reason = QStringLiteral("no longer a regular file");
        return state;
    }
    state.kind = StationFileState::Kind::file;
    state.entry = entryFor(rel, *entry);
    return state;
}

// Asks one request after another: for "a/b/c.jpg" the station folder, "a", "a/b" and then the
// file, stopping at the first folder that is wrong.
StationFileState SFTPStationFiles::check(const QString &rel) {
    if (const auto problem = chainProblem(stationParentOf(rel), false))
        return stateOf(rel, problem, std::nullopt);
    return stateOf(rel, std::nullopt, entryAt(remotePath(rel)));
}

QList<StationFileLook> SFTPStationFiles::checkEach(const QStringList &rels) {
    // Every folder on the way and every file, each asked once and all asked together: the answers
    // describe the station at one moment, as one check() of each would.
    QStringList asked;
    // Where each folder's answer will stand in the batch. For "a/1.jpg" and "a/2.jpg" the batch is
    // the root, "a" and the two files, so firstFile is 2 and the second file's answer is at 3.
    QHash<QString, qsizetype> folderAt;
    QList<QStringList> chains;
    for (const QString &rel : rels) {
        chains.append(chainOf(stationParentOf(rel)));
        for (const QString &step : chains.constLast()) {
            if (!folderAt.contains(step)) {
                folderAt.insert(step, asked.size());
                asked.append(remotePath(step));
            }
        }
    }
    const qsizetype firstFile = asked.size();
    // One path for each file, repeats included, because the answers are found again by firstFile
    // plus the file's index.
    for (const QString &rel : rels)
        asked.append(remotePath(rel));
    QList<StationFileLook> looks(rels.size());
    QList<TrevantaKit::SFTPPipeline::LinkStatus> answers;
    try {
        TrevantaKit::SFTPSession *session = session_.get();
        answers = wait<QList<TrevantaKit::SFTPPipeline::LinkStatus>>(
            [session, asked] { return session->linkStatuses(asked); });
    } catch (...) {
        // The batch failed as a whole, so every file carries the same exception; no file is
        // reported as gone merely because the station did not answer.
        for (StationFileLook &look : looks)
            look.failure = std::current_exception();
        return looks;
    }
    for (qsizetype index = 0; index < rels.size(); ++index) {
        StationFileLook &look = looks[index];
        std::optional<QString> problem;
        for (const QString &step : chains.at(index)) {
            const TrevantaKit::SFTPPipeline::LinkStatus &answer = answers.at(folderAt.value(step));
            // A folder that could not be looked at is a failure, not a state: nothing is known
            // about the file below it.
            if (answer.failure) {
                look.failure = answer.failure;
                break;
            }
            if ((problem = stepProblem(step, answer.entry)))
                break;
        }
        if (look.failure)
            continue;
        const TrevantaKit::SFTPPipeline::LinkStatus &own = answers.at(firstFile + index);
        // The file's own failure counts only when its folders are all real; below a missing or
        // swapped folder, the folder's problem is the answer.
        if (!problem && own.failure) {
            look.failure = own.failure;
            continue;
        }
        look.state = stateOf(rels.at(index), problem, own.entry);
    }
    return looks;
}

void SFTPStationFiles::deleteFile(const QString &rel) {
    const QString path = remotePath(rel);
    TrevantaKit::SFTPSession *session = session_.get();
    wait<void>([session, path] { session->deleteExactly(path, false); });
}

// Gives one result per file in the order asked. After a timeout every file is reported as failed,
// though some removals may already have happened on the station.
QList<std::exception_ptr> SFTPStationFiles::deleteEach(const QStringList &rels) {
    QStringList paths;
    for (const QString &rel : rels)
        paths.append(remotePath(rel));
    try {
        TrevantaKit::SFTPSession *session = session_.get();
        return wait<QList<std::exception_ptr>>(
            [session, paths] { return session->deleteFilesExactly(paths); });
    } catch (...) {
        return QList<std::exception_ptr>(rels.size(), std::current_exception());
    }
}

// False without a refusal means the folder still holds something; false with one means that it, or
// a folder above it, is no longer a real folder. Failed requests throw.
bool SFTPStationFiles::removeFolderIfEmpty(const QString &rel, QString *refused) {
    const auto refuse = [refused](const QString &problem) {
        if (refused)
            *refused = problem;
        return false;
    };
    if (const auto problem = chainProblem(rel, false))
        return refuse(*problem);
    const QString folder = remotePath(rel);
    TrevantaKit::SFTPSession *session = session_.get();
    const QList<RemoteFile> listing =
        wait<QList<RemoteFile>>([session, folder] { return session->listExactly(folder); });
    QStringList dsStores;
    for (const RemoteFile &file : listing) {
        if (file.name == QLatin1String(".") || file.name == QLatin1String(".."))
            continue;
        // Anything else keeps the folder, an empty subfolder included, so children have to be
        // removed before their parents.
        if (file.name != kDSStore)
            return false;
        // Only collected here and deleted after the whole listing has been read, so a folder that
        // stays keeps its .DS_Store too.
        dsStores.append(file.name);
    }
    for (const QString &name : dsStores) {
        // Looked at again just before: the folder may have been swapped for a link meanwhile.
        if (const auto problem = chainProblem(rel, false))
            return refuse(*problem);
        const QString path = folder + QLatin1Char('/') + name;
        wait<void>([session, path] { session->deleteExactly(path, false); });
    }
    // Removing a folder never follows a link: a link in its place makes the removal fail.
    wait<void>([session, folder] { session->deleteExactly(folder, true); });
    return true;
}
