#pragma once

#include "TrevantaKit/CancelToken.h"
#include "TrevantaKit/ChunkedDownload.h"
#include "TrevantaKit/RemoteFile.h"
#include "TrevantaKit/TransferProgress.h"
#include "TrevantaKit/TransferQueueItem.h"
#include "TrevantaKit/TransferSession.h"
#include "TrevantaKit/TransferSite.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

namespace TrevantaKit {

// Downloads and uploads between this computer and one site. Items keep the order they were added
// in; as many run at once as the files-at-once setting allows (lowered to what the site has shown
// it accepts), each over a connection slot whose session is opened when first needed and kept for
// later items. Lives on the main thread and is used there; the blocking session calls run on
// threads of their own and report back to the main thread. A large download borrows idle slots
// and reads the file in parallel pieces over their connections.
class TransferQueue : public QObject {
    Q_OBJECT
public:
    using Item = TransferQueueItem;
    using SessionMaker = std::function<std::shared_ptr<TransferSession>(const TransferSite &)>;
    // The site's secret as the credential store holds it, read on a worker thread before connecting.
    using SecretReader = std::function<std::optional<QString>(const TransferSite &)>;

    struct Slot {
        std::shared_ptr<TransferSession> session;
        bool inUse = false;
    };

    // Downloads at least this large are read in pieces over several connections when slots are idle.
    static constexpr qint64 parallelPiecesFrom = 64LL * 1024 * 1024;
    // The most connections one download reads over.
    static constexpr int mostConnectionsPerFile = 4;

    // `defaults` is the application's domain (files at once, transfer speed). Without a maker the
    // session factory makes the sessions; without a reader the credential store gives the secret.
    TransferQueue(const TransferSite &site, std::shared_ptr<UserDefaults> defaults, SessionMaker maker = {},
                  SecretReader secrets = {}, QObject *parent = nullptr);
    ~TransferQueue() override;

    const QList<Item> &items() const { return items_; }
    const TransferSite &site() const { return site_; }
    const QHash<QUuid, Slot> &connectionSlots() const { return slots_; }
    QList<QUuid> runningIds() const { return running_.keys(); }
    std::optional<int> connectionCap() const { return connectionCap_; }
    bool isShutDown() const { return isShutDown_; }
    std::optional<Item> item(const QUuid &id) const;

    // The process-wide counter that numbers items in the order they were added, from 1.
    static qint64 lastSequence();

    // The local file is replaced by a free name beside it when a queued or running download
    // already claims it; returns the new item's id.
    QUuid enqueueDownload(const RemoteFile &file, const QString &localPath);
    QUuid enqueueUpload(const QString &localPath, const QString &remoteFolder);
    void cancel(const QUuid &id);
    void cancelAll();
    void clearFinished();
    void clearFinished(Item::Direction direction);
    void remove(const QUuid &id);

    int activeCount() const;
    bool hasFinished() const;
    bool hasFinished(Item::Direction direction) const;
    double overallFraction() const;

    // How many items may run now: files at once, lowered to the connection cap, at least 1.
    int limit() const;
    // Starts queued items while the limit allows.
    void pump();
    // The next item to start: the first queued one whose local file, and for an upload whose remote
    // path, no running item uses.
    static std::optional<qsizetype> nextStartableIndex(const QList<Item> &items);
    // Cancels every running item, closes every connection and starts nothing more until an item is
    // added; queued items stay queued. shutdownFinished() follows once the sessions are closed.
    void shutdown();

signals:
    void itemsChanged();
    void slotsChanged();
    void runningChanged();
    void connectionCapChanged();
    void isShutDownChanged();
    void shutdownFinished();

private:
    struct Run;

    void start(const Item &item);
    void runItem(const std::shared_ptr<Run> &run);
    std::optional<QUuid> acquireSlot();
    void releaseSlot(const QUuid &slotId, bool discard);
    void connectionFailed(const std::shared_ptr<Run> &run, std::exception_ptr error);
    void connected(const std::shared_ptr<Run> &run, std::shared_ptr<TransferSession> session, bool isNew);
    void performed(const std::shared_ptr<Run> &run, std::exception_ptr error,
                   QList<ChunkedDownload::Helper> helpers);
    void endRun(const QUuid &id);
    void applyProgress(const TransferProgress &progress, const QUuid &id);
    void fail(const QUuid &id, const QString &name, std::exception_ptr error);
    int openConnections() const;
    void setCap(int n);
    void setShutDown(bool value);
    void noteConnection(const QUuid &slotId, const std::shared_ptr<TransferSession> &session);
    QSet<QString> reservedLocalPaths() const;
    // Changes the item with the id, when it is still there; notifies only on a real change.
    template <class F> void changeItem(const QUuid &id, F &&change);

    QList<Item> items_;
    const TransferSite site_;
    QHash<QUuid, Slot> slots_;
    QHash<QUuid, CancelToken> running_;
    std::optional<int> connectionCap_;
    bool isShutDown_ = false;
    // Slots lent to a running download for its extra pieces; they count against the limit.
    int borrowedSlots_ = 0;
    // The requests in flight last given to each session (only ever read for sessions in slots).
    QHash<const TransferSession *, int> requestsSet_;

    std::shared_ptr<UserDefaults> defaults_;
    SessionMaker maker_;
    SecretReader secrets_;
};

} // namespace TrevantaKit
