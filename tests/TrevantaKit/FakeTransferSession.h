#pragma once

#include "TrevantaKit/TransferError.h"
#include "TrevantaKit/TransferSession.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QWaitCondition>

#include <functional>
#include <memory>

// Sessions that count and limit instead of talking to a server, for the queue's and the browser's
// rules. One Server is shared by all sessions a factory makes: it scripts how many connections the
// site accepts and whether logins succeed, holds transfers until the test lets them go, and records
// what happened. Every wait is bounded.
namespace FakeTransfer {

struct Server {
    mutable QMutex lock;
    QWaitCondition changed;
    // Connections the site accepts at once; further connects fail with a connection refusal.
    int acceptedConnections = 100;
    // A login failure for every connect.
    bool wrongPassword = false;
    // Transfers wait until released (or cancelled, or 10 s passed).
    bool holdTransfers = false;
    int released = 0;
    // Connects that will be refused wait until refusals are let go (or 10 s passed).
    bool holdRefusals = false;
    // Every connect waits until connects are let go (or 10 s passed).
    bool holdConnects = false;
    // Transfers of these remote paths fail with a remote error.
    QStringList failingPaths;

    int made = 0;
    int open = 0;
    int transfersNow = 0;
    int mostTransfersAtOnce = 0;
    QStringList started;     // "down:<remote>" / "up:<remote>", in start order
    QStringList finished;    // the same, in end order
    QStringList secretsSeen; // what connect was given ("<none>" for nothing)
    int disconnects = 0;
    QList<int> requestsInFlight;
    // Listings by folder path; a missing folder fails with a remote error.
    QHash<QString, QList<TrevantaKit::RemoteFile>> folders;
    QStringList calls; // browser calls: "list:<p>", "delete:<p>:<dir>", "rename:<a>><b>", "mkdir:<p>"
    // The progress callbacks handed to transfers, to call again after they ended.
    QList<TrevantaKit::ProgressCallback> progressCallbacks;
    // Progress totals a transfer reports (0: the item's own).
    qint64 reportedTotal = 0;
    // Parallel requests a transfer reports; absent reports none.
    std::optional<int> reportParallel = 64;

    void release(int n = 1) {
        QMutexLocker guard(&lock);
        released += n;
        changed.wakeAll();
    }
    void letRefusalsGo() {
        QMutexLocker guard(&lock);
        holdRefusals = false;
        changed.wakeAll();
    }
    void letConnectsGo() {
        QMutexLocker guard(&lock);
        holdConnects = false;
        changed.wakeAll();
    }
    int value(int Server::*field) const {
        QMutexLocker guard(&lock);
        return this->*field;
    }
    QStringList list(QStringList Server::*field) const {
        QMutexLocker guard(&lock);
        return this->*field;
    }
};

class Session : public TrevantaKit::TransferSession {
public:
    Session(std::shared_ptr<Server> server, TrevantaKit::TransferSite site)
        : server_(std::move(server)), site_(std::move(site)) {}
    ~Session() override {
        QMutexLocker guard(&server_->lock);
        if (connected_)
            --server_->open;
    }

    TrevantaKit::TransferSite site() const override { return site_; }
    bool isConnected() override {
        QMutexLocker guard(&server_->lock);
        return connected_ && !dropped_;
    }
    // The connection goes away under the session, as a server restart would do.
    void drop() {
        QMutexLocker guard(&server_->lock);
        dropped_ = true;
    }
    void connect(const std::optional<QString> &secret) override {
        QMutexLocker guard(&server_->lock);
        server_->secretsSeen.append(secret.value_or(QStringLiteral("<none>")));
        for (int waits = 0; server_->holdConnects && waits < 1000; ++waits)
            server_->changed.wait(&server_->lock, 10);
        if (server_->open >= server_->acceptedConnections)
            for (int waits = 0; server_->holdRefusals && waits < 1000; ++waits)
                server_->changed.wait(&server_->lock, 10);
        if (server_->wrongPassword)
            throw TrevantaKit::TransferError::authenticationFailed(QStringLiteral("wrong password"));
        if (server_->open >= server_->acceptedConnections)
            throw TrevantaKit::TransferError::connectionFailed(site_.host, site_.port,
                                                               QStringLiteral("too many connections"));
        ++server_->open;
        connected_ = true;
    }
    void disconnect() override {
        QMutexLocker guard(&server_->lock);
        ++server_->disconnects;
        if (connected_)
            --server_->open;
        connected_ = false;
    }
    QString startDirectory() override { return QStringLiteral("/home/test"); }
    QList<TrevantaKit::RemoteFile> list(const QString &path) override {
        QMutexLocker guard(&server_->lock);
        server_->calls.append(QStringLiteral("list:") + path);
        const auto it = server_->folders.constFind(path);
        if (it == server_->folders.cend())
            throw TrevantaKit::TransferError::remote(QStringLiteral("SSH_FX_NO_SUCH_FILE"), path,
                                                     QStringLiteral("No such file"));
        return it.value();
    }
    void download(const QString &remotePath, const QString &, const TrevantaKit::ProgressCallback &progress,
                  const TrevantaKit::CancelToken &cancel) override {
        transfer(QStringLiteral("down:") + remotePath, progress, cancel);
    }
    void upload(const QString &, const QString &remotePath, const TrevantaKit::ProgressCallback &progress,
                const TrevantaKit::CancelToken &cancel) override {
        transfer(QStringLiteral("up:") + remotePath, progress, cancel);
    }
    void createDirectory(const QString &path) override { record(QStringLiteral("mkdir:") + path); }
    void deleteItem(const QString &path, bool isDirectory) override {
        record(QStringLiteral("delete:") + path +
               (isDirectory ? QStringLiteral(":dir") : QStringLiteral(":file")));
    }
    void rename(const QString &from, const QString &to) override {
        record(QStringLiteral("rename:") + from + QLatin1Char('>') + to);
    }
    void setRequestsInFlight(int count) override {
        QMutexLocker guard(&server_->lock);
        server_->requestsInFlight.append(count);
    }

private:
    void record(const QString &call) {
        QMutexLocker guard(&server_->lock);
        server_->calls.append(call);
    }
    void transfer(const QString &what, const TrevantaKit::ProgressCallback &progress,
                  const TrevantaKit::CancelToken &cancel) {
        QMutexLocker guard(&server_->lock);
        if (!connected_ || dropped_)
            throw TrevantaKit::TransferError::notConnected();
        server_->started.append(what);
        ++server_->transfersNow;
        server_->mostTransfersAtOnce = std::max(server_->mostTransfersAtOnce, server_->transfersNow);
        server_->progressCallbacks.append(progress);
        const qint64 total = server_->reportedTotal;
        const std::optional<int> parallel = server_->reportParallel;
        auto end = [&] {
            --server_->transfersNow;
            server_->changed.wakeAll();
        };
        for (int waits = 0; server_->holdTransfers && server_->released == 0; ++waits) {
            if (cancel.isCancelled() || waits > 1000) {
                end();
                throw TrevantaKit::TransferError::cancelled();
            }
            server_->changed.wait(&server_->lock, 10);
        }
        if (server_->holdTransfers)
            --server_->released;
        if (server_->failingPaths.contains(what.mid(what.indexOf(QLatin1Char(':')) + 1))) {
            end();
            throw TrevantaKit::TransferError::remote(QStringLiteral("SSH_FX_PERMISSION_DENIED"), what,
                                                     QStringLiteral("Permission denied"));
        }
        guard.unlock();
        if (progress)
            progress(TrevantaKit::TransferProgress{what, 10, total, parallel});
        guard.relock();
        server_->finished.append(what);
        end();
    }

    std::shared_ptr<Server> server_;
    const TrevantaKit::TransferSite site_;
    bool connected_ = false;
    bool dropped_ = false;
};

// A factory over one server that also keeps every session it made.
struct Factory {
    std::shared_ptr<Server> server = std::make_shared<Server>();
    std::shared_ptr<QList<std::shared_ptr<Session>>> sessions =
        std::make_shared<QList<std::shared_ptr<Session>>>();
    std::shared_ptr<QMutex> sessionsLock = std::make_shared<QMutex>();

    std::function<std::shared_ptr<TrevantaKit::TransferSession>(const TrevantaKit::TransferSite &)> maker() {
        return [server = server, sessions = sessions,
                lock = sessionsLock](const TrevantaKit::TransferSite &site) {
            if (site.host.trimmed().isEmpty() || site.username.trimmed().isEmpty())
                throw TrevantaKit::TransferError::invalidSite(
                    QStringLiteral("host and username are required"));
            auto session = std::make_shared<Session>(server, site);
            {
                QMutexLocker guard(&server->lock);
                ++server->made;
            }
            QMutexLocker guard(lock.get());
            sessions->append(session);
            return session;
        };
    }
    QList<std::shared_ptr<Session>> all() const {
        QMutexLocker guard(sessionsLock.get());
        return *sessions;
    }
};

} // namespace FakeTransfer
