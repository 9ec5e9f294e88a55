/*
 * Moves queued downloads and uploads over several connections to one site. Adding an item calls
 * pump(), which starts as many as limit() allows; runItem() takes a connection slot and gives the
 * connecting and the transfer to one worker. The worker leaves the queue's state alone, which has
 * no lock, and posts connected(), applyProgress() and performed() or connectionFailed() to the
 * main thread. Each run ends in endRun(), which pumps again. A refused extra connection lowers the
 * cap and puts the item back in the queue, and shutdown() stops everything until the next item is
 * added.
 */
#include "TrevantaKit/TransferQueue.h"

#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "TrevantaKit/ChunkedDownload.h"
#include "TrevantaKit/CredentialStore.h"
#include "TrevantaKit/DownloadLocation.h"
#include "TrevantaKit/RemotePath.h"
#include "TrevantaKit/TransferConcurrency.h"
#include "TrevantaKit/TransferError.h"
#include "TrevantaKit/TransferSessionFactory.h"
#include "TrevantaKit/TransferSpeed.h"
#include "TrevantaKit/TransferWorkers.h"

#include <QFileInfo>
#include <QPointer>

#include <atomic>

namespace TrevantaKit {

namespace {

const QString kTransferQueueCategory = QStringLiteral("transmit");

// One counter for all queues of the program, so sequence numbers also order items of different
// queues. It is raised before use: the first item gets 1, and a lastSequence() of 0 means none was
// added yet.
std::atomic<qint64> sequenceCounter{0};

using LogEscape::esc;

// Only a TransferError of the cancelled case counts; another exception is a failure, even if it
// was thrown while the run was being cancelled.
bool isCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransferError &e) {
        return e.errorCase() == TransferError::Case::cancelled;
    } catch (...) {
        return false;
    }
}

// The default way to read a password or passphrase. runItem() calls it on the worker, and again
// for each connection it opens.
std::optional<QString> storedSecret(const TransferSite &site) {
    return CredentialStore::secret(site.id, CredentialStore::purposeFor(site.authMethod));
}

// A session that is no longer wanted closes on a thread of its own.
void disconnectLater(std::shared_ptr<TransferSession> session) {
    if (!session)
        return;
    // The lambda holds the session, so it lives at least until disconnect() has returned.
    TransferWorkers::start([session] { session->disconnect(); });
}

} // namespace

// One item's run, from taking a slot to its outcome.
struct TransferQueue::Run {
    // A copy made when the item was started. The worker reads this one and so needs no access to
    // items_, which may change meanwhile.
    Item item;
    CancelToken cancel;
    // May name a slot that a shutdown has removed since, so it has to be looked up before use.
    QUuid slotId;
    // Set by connected() on the main thread; the worker keeps its own pointer.
    std::shared_ptr<TransferSession> session;
    bool sessionIsNew = false;
    // Whether the new session went into its slot, where a shutdown finds and closes it.
    bool sessionKept = false;
    // Slots borrowed for pieces of this file, in the same order as the helper sessions and as the
    // outcomes performed() receives. Each one is also counted in borrowedSlots_.
    QList<QUuid> helperSlots;
};

// An empty maker or reader is replaced by the session factory and the credential store. The
// defaults may be null; the default settings apply then.
TransferQueue::TransferQueue(const TransferSite &site, std::shared_ptr<UserDefaults> defaults,
                             SessionMaker maker, SecretReader secrets, QObject *parent)
    : QObject(parent), site_(site), defaults_(std::move(defaults)),
      maker_(maker ? std::move(maker) : SessionMaker(&TransferSessionFactory::make)),
      secrets_(secrets ? std::move(secrets) : SecretReader(&storedSecret)) {}

TransferQueue::~TransferQueue() = default;

qint64 TransferQueue::lastSequence() {
    return sequenceCounter.load();
}

std::optional<TransferQueue::Item> TransferQueue::item(const QUuid &id) const {
    for (const Item &i : items_)
        if (i.id == id)
            return i;
    return std::nullopt;
}

// Works on a copy and signals only if the item really differs, so a repeated progress report
// causes no update. An unknown id does nothing. The list is not touched after the signal, since a
// receiver may have changed it.
template <class F> void TransferQueue::changeItem(const QUuid &id, F &&change) {
    for (Item &i : items_) {
        if (i.id != id)
            continue;
        Item changed = i;
        change(changed);
        if (!(changed == i)) {
            i = std::move(changed);
            emit itemsChanged();
        }
        return;
    }
}

// ---- adding, cancelling, clearing ------------------------------------------------------------

QSet<QString> TransferQueue::reservedLocalPaths() const {
    // The files that downloads waiting or under way will write. They are standardized because two
    // spellings of one path must count as the same file.
    QSet<QString> reserved;
    for (const Item &i : items_)
        if (i.direction == Item::Direction::download && i.state.isActive())
            reserved.insert(DownloadLocation::standardized(i.localPath));
    return reserved;
}

QUuid TransferQueue::enqueueDownload(const RemoteFile &file, const QString &localPath) {
    const QSet<QString> reserved = reservedLocalPaths();
    QString target = localPath;
    // Another download is about to write this file, so this one gets a name of its own. The item's
    // localPath can therefore differ from the path that was asked for.
    if (reserved.contains(DownloadLocation::standardized(target))) {
        const QFileInfo info(target);
        target = DownloadLocation::uniqueURL(info.fileName(), info.path(), reserved);
    }
    Item i;
    i.id = QUuid::createUuid();
    i.sequence = ++sequenceCounter;
    i.direction = Item::Direction::download;
    i.name = file.name;
    i.remotePath = file.path;
    i.localPath = target;
    i.totalBytes = file.size;
    items_.append(i);
    emit itemsChanged();
    // Has to come before pump(), which starts nothing while the queue is shut down.
    setShutDown(false);
    pump();
    return i.id;
}

QUuid TransferQueue::enqueueUpload(const QString &localPath, const QString &remoteFolder) {
    const QFileInfo info(localPath);
    Item i;
    i.sequence = ++sequenceCounter;
    i.name = info.fileName();
    i.remotePath = RemotePath::join(remoteFolder, i.name);
    i.localPath = localPath;
    i.id = QUuid::createUuid();
    i.direction = Item::Direction::upload;
    // Something that is not a regular file counts as 0 bytes until a progress report brings a
    // total.
    i.totalBytes = info.isFile() ? info.size() : 0;
    items_.append(i);
    emit itemsChanged();
    setShutDown(false);
    pump();
    return i.id;
}

// A queued item is cancelled at once. A running one is only asked to stop through its token; its
// state changes when the worker reports its outcome. A finished item is left as it is.
void TransferQueue::cancel(const QUuid &id) {
    const std::optional<Item> found = item(id);
    if (!found)
        return;
    if (found->state.kind == Item::State::Case::running) {
        const auto it = running_.constFind(id);
        if (it != running_.cend())
            it->cancel();
    } else if (found->state.kind == Item::State::Case::queued) {
        changeItem(id, [](Item &i) { i.state = Item::State::cancelled(); });
    }
}

void TransferQueue::cancelAll() {
    bool changed = false;
    // Changed directly and not through changeItem(), so that many items cause one signal.
    for (Item &i : items_) {
        if (i.state.kind == Item::State::Case::queued) {
            i.state = Item::State::cancelled();
            changed = true;
        }
    }
    if (changed)
        emit itemsChanged();
    for (const CancelToken &token : std::as_const(running_))
        token.cancel();
}

void TransferQueue::clearFinished() {
    if (items_.removeIf([](const Item &i) { return i.state.isDone(); }) > 0)
        emit itemsChanged();
}

void TransferQueue::clearFinished(Item::Direction direction) {
    if (items_.removeIf([direction](const Item &i) { return i.direction == direction && i.state.isDone(); }) >
        0)
        emit itemsChanged();
}

// An item that is still queued or running stays; it has to be cancelled first.
void TransferQueue::remove(const QUuid &id) {
    if (items_.removeIf([&id](const Item &i) { return i.id == id && i.state.isDone(); }) > 0)
        emit itemsChanged();
}

int TransferQueue::activeCount() const {
    return static_cast<int>(
        std::count_if(items_.cbegin(), items_.cend(), [](const Item &i) { return i.state.isActive(); }));
}

bool TransferQueue::hasFinished() const {
    return std::any_of(items_.cbegin(), items_.cend(), [](const Item &i) { return i.state.isDone(); });
}

bool TransferQueue::hasFinished(Item::Direction direction) const {
    return std::any_of(items_.cbegin(), items_.cend(),
                       [direction](const Item &i) { return i.direction == direction && i.state.isDone(); });
}

// Weighs the active items by size: 100 of 300 bytes and 0 of 100 give 100 / 400 = 0.25. An item
// that ends leaves both sums, so the value can fall: once the first one is done, 0 / 100 remains.
double TransferQueue::overallFraction() const {
    double total = 0;
    double done = 0;
    for (const Item &i : items_) {
        if (!i.state.isActive())
            continue;
        total += static_cast<double>(i.totalBytes);
        done += static_cast<double>(i.bytesTransferred);
    }
    if (total <= 0)
        return 0;
    return std::min(done / total, 1.0);
}

// ---- scheduling ------------------------------------------------------------------------------

int TransferQueue::limit() const {
    // The setting is read at each call, so a change takes effect at the next pump() without
    // restarting anything.
    int files = TransferConcurrencies::count(defaults_ ? TransferConcurrencies::current(*defaults_)
                                                       : TransferConcurrencies::defaultValue);
    // A setting of 6 and a cap of 3 allow three at once.
    if (connectionCap_)
        files = std::min(files, *connectionCap_);
    return std::max(1, files);
}

void TransferQueue::pump() {
    if (isShutDown_)
        return;
    for (;;) {
        // Borrowed slots count like running items, as each stands for a connection. start() adds
        // to running_ at once, so the count grows with each pass and the loop ends.
        if (running_.size() + borrowedSlots_ >= limit())
            return;
        const std::optional<qsizetype> index = nextStartableIndex(items_);
        if (!index)
            return;
        start(items_[*index]);
    }
}

// Gives the first queued item whose files no running item is using. Items that have to wait are
// passed over, not waited for: if the first runs, the second is to write the same file and the
// third another one, the third is chosen. Nothing is marked here; start() does that.
std::optional<qsizetype> TransferQueue::nextStartableIndex(const QList<Item> &items) {
    QSet<QString> busyLocal;
    QSet<QString> busyRemote;
    for (const Item &i : items) {
        if (i.state.kind != Item::State::Case::running)
            continue;
        // Taken for both directions: an upload must not read a file that a download is still
        // writing.
        busyLocal.insert(DownloadLocation::standardized(i.localPath));
        // Only an upload writes to the remote path, so two downloads may read the same one at the
        // same time.
        if (i.direction == Item::Direction::upload)
            busyRemote.insert(i.remotePath);
    }
    for (qsizetype n = 0; n < items.size(); ++n) {
        const Item &i = items[n];
        if (i.state.kind != Item::State::Case::queued)
            continue;
        if (i.direction == Item::Direction::upload && busyRemote.contains(i.remotePath))
            continue;
        if (busyLocal.contains(DownloadLocation::standardized(i.localPath)))
            continue;
        return n;
    }
    return std::nullopt;
}

void TransferQueue::start(const Item &item) {
    // Marked as running before the run begins, so that pump() does not pick the item again and a
    // cancel in between reaches its token.
    changeItem(item.id, [](Item &i) { i.state = Item::State::running(); });
    const CancelToken token;
    running_.insert(item.id, token);
    emit runningChanged();
    // A copy, because `item` refers to an entry of items_ and the run begins later.
    Item started = item;
    started.state = Item::State::running();
    // The run begins on a later turn of the main thread's loop, as a task of its own would.
    QMetaObject::invokeMethod(
        this,
        [this, started, token] {
            auto r = std::make_shared<Run>();
            r->item = started;
            r->cancel = token;
            runItem(r);
        },
        Qt::QueuedConnection);
}

// Prefers a free slot with a session, to save a new connection, then a free one without, and makes
// a new slot only below the limit. Gives nothing when all are in use and no more are allowed.
std::optional<QUuid> TransferQueue::acquireSlot() {
    std::optional<QUuid> chosen;
    for (auto it = slots_.cbegin(); it != slots_.cend() && !chosen; ++it)
        if (!it->inUse && it->session)
            chosen = it.key();
    for (auto it = slots_.cbegin(); it != slots_.cend() && !chosen; ++it)
        if (!it->inUse)
            chosen = it.key();
    if (!chosen && slots_.size() < limit())
        chosen = QUuid::createUuid();
    if (!chosen)
        return std::nullopt;
    // For a new id this creates the slot.
    Slot &slot = slots_[*chosen];
    slot.inUse = true;
    emit slotsChanged();
    return chosen;
}

void TransferQueue::releaseSlot(const QUuid &slotId, bool discard) {
    // A shutdown may have removed the slot while its run went on; the [] below would bring it back
    // to life.
    if (!slots_.contains(slotId))
        return;
    if (discard)
        slots_.remove(slotId);
    else
        slots_[slotId].inUse = false;
    emit slotsChanged();
}

// Counts the sessions kept in slots, idle ones included, without asking whether they are still
// connected.
int TransferQueue::openConnections() const {
    return static_cast<int>(
        std::count_if(slots_.cbegin(), slots_.cend(), [](const Slot &s) { return s.session != nullptr; }));
}

// Holds until another refusal replaces it or shutdown() clears it.
void TransferQueue::setCap(int n) {
    if (connectionCap_ == n)
        return;
    connectionCap_ = n;
    emit connectionCapChanged();
}

void TransferQueue::setShutDown(bool value) {
    if (isShutDown_ == value)
        return;
    isShutDown_ = value;
    emit isShutDownChanged();
}

void TransferQueue::noteConnection(const QUuid &slotId, const std::shared_ptr<TransferSession> &session) {
    // The [] would create a missing slot, so callers check first that it is still there. Stored
    // before the log line, whose number includes this connection.
    slots_[slotId].session = session;
    emit slotsChanged();
    Log::shared().info(kTransferQueueCategory, QStringLiteral("Transfer connection ") +
                                                   QString::number(openConnections()) +
                                                   QStringLiteral(" open to ") + esc(site_.host));
}

// ---- one item's run --------------------------------------------------------------------------

void TransferQueue::runItem(const std::shared_ptr<Run> &r) {
    const std::optional<QUuid> slotId = acquireSlot();
    // The limit may have dropped between start() and now. The item returns to the queue and is
    // tried again when there is room.
    if (!slotId) {
        changeItem(r->item.id, [](Item &i) { i.state = Item::State::queued(); });
        endRun(r->item.id);
        return;
    }
    r->slotId = *slotId;
    const std::shared_ptr<TransferSession> existing = slots_.value(*slotId).session;
    const QUuid id = r->item.id;

    // Read now, so that a changed speed applies to the next transfer, not to running ones.
    const int requests = TransferSpeeds::parallelRequests(defaults_ ? TransferSpeeds::current(*defaults_)
                                                                    : TransferSpeeds::defaultSpeed);
    // A session keeps the count it was given; asking again for the same count changes nothing.
    const bool requestsSet = existing && requestsSet_.value(existing.get()) == requests;

    // A large download borrows the slots nobody else can use now, for pieces of its own.
    QList<std::shared_ptr<TransferSession>> helperSessions;
    // The current total, as it may have changed since the run's copy was made; the copy serves if
    // the item is gone.
    const qint64 size = item(id) ? item(id)->totalBytes : r->item.totalBytes;
    if (r->item.direction == Item::Direction::download && size >= parallelPiecesFrom) {
        // The 1 is the run's own connection, which running_ already includes. With a limit of 6,
        // two items running and nothing borrowed, up to four slots are taken, fewer if
        // mostConnectionsPerFile is reached first.
        while (r->helperSlots.size() + 1 < mostConnectionsPerFile &&
               running_.size() + borrowedSlots_ < limit()) {
            const std::optional<QUuid> extra = acquireSlot();
            if (!extra)
                break;
            r->helperSlots.append(*extra);
            ++borrowedSlots_;
            // A slot without a session adds a null pointer, which keeps this list in step with
            // helperSlots.
            helperSessions.append(slots_.value(*extra).session);
        }
    }

    // One worker carries the item from its connection to its outcome; the main thread hears of the
    // connection, the progress and the outcome in that order.
    const QPointer<TransferQueue> guard(this);
    // Copied for the worker, which may outlast the queue. The guard is looked into only on the
    // main thread.
    const TransferSite site = site_;
    const SessionMaker maker = maker_;
    const SecretReader secrets = secrets_;
    const ProgressCallback progress = [guard, id](const TransferProgress &p) {
        TransferWorkers::onMainThread([guard, id, p] {
            if (guard)
                guard->applyProgress(p, id);
        });
    };
    TransferWorkers::start(
        [guard, r, existing, site, maker, secrets, requests, requestsSet, helperSessions, progress] {
            std::shared_ptr<TransferSession> session = existing;
            bool isNew = false;
            try {
                // A kept session may have dropped since its last item; it is then replaced by a
                // new one in the same slot.
                if (!session || !session->isConnected()) {
                    const std::optional<QString> secret = secrets(site);
                    session = maker(site);
                    session->connect(secret);
                    isNew = true;
                }
            } catch (...) {
                // A failed connection has an outcome of its own: the worker stops here, and
                // neither connected() nor performed() follows.
                const std::exception_ptr error = std::current_exception();
                TransferWorkers::onMainThread([guard, r, error] {
                    if (guard)
                        guard->connectionFailed(r, error);
                });
                return;
            }
            // Posted before the first byte moves, so that the item's start time leaves out the
            // time spent connecting.
            TransferWorkers::onMainThread([guard, r, session, isNew] {
                if (guard)
                    guard->connected(r, session, isNew);
            });

            std::exception_ptr error;
            // Starts with one entry per borrowed slot that says no new session and no error. If
            // the pieces are not used after all, performed() simply gives the slots back.
            QList<ChunkedDownload::Helper> helpers;
            for (const std::shared_ptr<TransferSession> &h : helperSessions)
                helpers.append(ChunkedDownload::Helper{h, false, {}});
            const Item &it = r->item;
            try {
                // The cancel may have come while connecting. Thrown here, it takes the same way
                // out as one during the transfer.
                if (r->cancel.isCancelled())
                    throw TransferError::cancelled();
                // A session that was just made needs the count even if the one it replaced already
                // had it.
                if (isNew || !requestsSet)
                    session->setRequestsInFlight(requests);
                if (it.direction == Item::Direction::upload) {
                    session->upload(it.localPath, it.remotePath, progress, r->cancel);
                } else if (helperSessions.isEmpty() || !ChunkedDownload::supports(*session)) {
                    // One stream, either because nothing was borrowed or because this session
                    // can't work in pieces. Borrowed slots stay reserved until the transfer ends.
                    session->download(it.remotePath, it.localPath, progress, r->cancel);
                } else {
                    // Opens a connection for a helper that needs one. Everything is captured by
                    // value, so it does not depend on the queue.
                    const auto connect = [site, maker, secrets] {
                        const std::optional<QString> secret = secrets(site);
                        std::shared_ptr<TransferSession> extra = maker(site);
                        extra->connect(secret);
                        return extra;
                    };
                    ChunkedDownload::run(session, helperSessions, connect, it.remotePath, it.localPath,
                                         requests, progress, r->cancel, &helpers);
                }
            } catch (...) {
                error = std::current_exception();
            }
            TransferWorkers::onMainThread([guard, r, error, helpers, requests] {
                if (guard) {
                    guard->requestsSet_.insert(r->session.get(), requests);
                    guard->performed(r, error, helpers);
                    return;
                }
                // The queue is gone and no slot will take these new connections, so they are
                // closed here.
                for (const ChunkedDownload::Helper &h : helpers)
                    if (h.isNew)
                        disconnectLater(h.session);
            });
        });
}

void TransferQueue::connected(const std::shared_ptr<Run> &r, std::shared_ptr<TransferSession> session,
                              bool isNew) {
    // Recorded before the slot is checked: performed() needs both to close a new session that
    // found no slot.
    r->session = session;
    r->sessionIsNew = isNew;
    if (!slots_.contains(r->slotId))
        return; // a shutdown took the slot; the run ends cancelled and the session is closed then
    if (isNew) {
        noteConnection(r->slotId, session);
        r->sessionKept = true;
    }
    changeItem(r->item.id, [](Item &i) { i.startedAt = QDateTime::currentDateTimeUtc(); });
}

// Ends a run whose connection succeeded, whether the transfer finished, failed or was cancelled.
void TransferQueue::performed(const std::shared_ptr<Run> &r, std::exception_ptr error,
                              QList<ChunkedDownload::Helper> helpers) {
    // The borrowed slots first: their connections stay for later items, a refused one counts like any
    // refused connection.
    for (qsizetype n = 0; n < r->helperSlots.size(); ++n) {
        const QUuid slotId = r->helperSlots[n];
        // Counted down even for a slot that a shutdown removed, since shutdown() leaves this
        // number alone. Skipping it would lower the room for other items for good.
        --borrowedSlots_;
        const ChunkedDownload::Helper h = n < helpers.size() ? helpers[n] : ChunkedDownload::Helper{};
        if (!slots_.contains(slotId)) {
            if (h.isNew)
                disconnectLater(h.session);
            continue;
        }
        if (h.error) {
            slots_.remove(slotId);
            emit slotsChanged();
            const int open = openConnections();
            if (open >= 1) {
                setCap(open);
                Log::shared().info(kTransferQueueCategory,
                                   QStringLiteral("Extra transfer connection to ") + esc(site_.host) +
                                       QStringLiteral(" refused (") + esc(TransferError::describe(h.error)) +
                                       QStringLiteral("); continuing with ") + QString::number(open) +
                                       QStringLiteral(" at once"));
            }
            continue;
        }
        // Stored before the slot is released, so that acquireSlot() finds it as one with a
        // session.
        if (h.isNew)
            noteConnection(slotId, h.session);
        releaseSlot(slotId, false);
    }

    const QUuid id = r->item.id;
    // A shutdown removed the slot while the connection opened: the new session is not kept.
    if (r->sessionIsNew && !r->sessionKept)
        disconnectLater(r->session);
    if (!error) {
        // The count is set to the total, whatever the last progress report said, so a finished
        // item shows as full.
        changeItem(id, [](Item &i) {
            i.state = Item::State::finished();
            i.bytesTransferred = i.totalBytes;
            i.finishedAt = QDateTime::currentDateTimeUtc();
        });
        // Read again because the times and the rate come from the fields just set.
        const Item done = item(id).value_or(r->item);
        QString summary = QStringLiteral("?");
        if (const std::optional<QString> d = done.durationText())
            summary = *d + QStringLiteral(", ") + done.rateText().value_or(QStringLiteral("?"));
        Log::shared().info(kTransferQueueCategory,
                           QStringLiteral("Transfer finished: ") + esc(r->item.name) + QStringLiteral(" (") +
                               summary + QStringLiteral(", ") +
                               done.parallelText().value_or(QStringLiteral("method unknown")) +
                               QLatin1Char(')'));
    } else if (isCancellation(error)) {
        changeItem(id, [](Item &i) {
            i.state = Item::State::cancelled();
            i.finishedAt = QDateTime::currentDateTimeUtc();
        });
    } else {
        fail(id, r->item.name, error);
    }
    // The slot keeps its session after a failure or a cancel too; the next run checks that it is
    // still connected.
    releaseSlot(r->slotId, false);
    endRun(id);
}

// Tells a site that can't be reached from one that refuses a further connection. With no other
// connection open the item fails; otherwise the number open becomes the cap and the item waits its
// turn.
void TransferQueue::connectionFailed(const std::shared_ptr<Run> &r, std::exception_ptr error) {
    // Slots lent for pieces go back unused.
    for (const QUuid &helper : std::as_const(r->helperSlots)) {
        --borrowedSlots_;
        releaseSlot(helper, false);
    }
    r->helperSlots.clear();
    // Removed before the count below, so that the failed connection is not part of it.
    if (slots_.remove(r->slotId) > 0)
        emit slotsChanged();
    const QUuid id = r->item.id;
    // Checked first, so that a cancelled item is neither shown as failed nor queued again.
    if (r->cancel.isCancelled()) {
        changeItem(id, [](Item &i) {
            i.state = Item::State::cancelled();
            i.finishedAt = QDateTime::currentDateTimeUtc();
        });
        endRun(id);
        return;
    }
    const int open = openConnections();
    if (open == 0) {
        fail(id, r->item.name, error);
    } else {
        // With three open and the fourth refused the cap becomes 3. It must be set before endRun()
        // pumps, or the item would be started again at once and refused again.
        setCap(open);
        Log::shared().info(kTransferQueueCategory, QStringLiteral("Extra transfer connection to ") +
                                                       esc(site_.host) + QStringLiteral(" refused (") +
                                                       esc(TransferError::describe(error)) +
                                                       QStringLiteral("); continuing with ") +
                                                       QString::number(open) + QStringLiteral(" at once"));
        changeItem(id, [](Item &i) { i.state = Item::State::queued(); });
    }
    endRun(id);
}

// The item leaves running_ before pump() counts, which makes its place free for the next one.
void TransferQueue::endRun(const QUuid &id) {
    if (running_.remove(id) > 0)
        emit runningChanged();
    pump();
}

void TransferQueue::applyProgress(const TransferProgress &progress, const QUuid &id) {
    changeItem(id, [&progress](Item &i) {
        // Progress that arrives after the item ended belongs to a transfer that is over.
        if (i.state.kind != Item::State::Case::running)
            return;
        i.bytesTransferred = progress.bytesTransferred;
        // A report without a total leaves the size known so far, and one without a request count
        // keeps the last count.
        if (progress.totalBytes > 0)
            i.totalBytes = progress.totalBytes;
        if (progress.parallelRequests)
            i.parallelRequests = progress.parallelRequests;
    });
}

void TransferQueue::fail(const QUuid &id, const QString &name, std::exception_ptr error) {
    // The item keeps the plain text for display; only the log line gets it escaped.
    const QString text = TransferError::describe(error);
    changeItem(id, [&text](Item &i) {
        i.state = Item::State::failed(text);
        i.finishedAt = QDateTime::currentDateTimeUtc();
    });
    Log::shared().error(kTransferQueueCategory, QStringLiteral("Transfer failed: ") + esc(name) +
                                                    QStringLiteral(" \u2014 ") + esc(text));
}

// ---- shutting down ---------------------------------------------------------------------------

void TransferQueue::shutdown() {
    // Set first, so that the runs ending below don't start the next items through pump(). Queued
    // items stay queued and go on once another item is added.
    setShutDown(true);
    for (const CancelToken &token : std::as_const(running_))
        token.cancel();
    // Collected before the slots are cleared, as the worker below still has to close them.
    QList<std::shared_ptr<TransferSession>> sessions;
    for (const Slot &slot : std::as_const(slots_))
        if (slot.session)
            sessions.append(slot.session);
    if (!slots_.isEmpty()) {
        // Runs still under way notice the missing slot and don't put their sessions back.
        slots_.clear();
        emit slotsChanged();
    }
    if (connectionCap_) {
        // The next connections may try for the full setting again.
        connectionCap_.reset();
        emit connectionCapChanged();
    }
    requestsSet_.clear();
    const QPointer<TransferQueue> guard(this);
    TransferWorkers::start([guard, sessions] {
        for (const std::shared_ptr<TransferSession> &session : sessions) {
            // An error while closing one session must not keep the others open or hold back the
            // signal.
            try {
                session->disconnect();
            } catch (...) {
            }
        }
        // Sent once the collected sessions have been dealt with; it does not wait for cancelled
        // runs to report their outcome.
        TransferWorkers::onMainThread([guard] {
            if (guard)
                emit guard->shutdownFinished();
        });
    });
}

} // namespace TrevantaKit
