/*
 * Keeps a live list of the servers advertised on the local network, each resolved to a host and
 * knocked to see whether its port answers. Browse results enter through merge, which publishes new
 * names at once and has them resolved; applyResolution stores the answer and calls probe.
 * Resolving and knocking block, so they run on pool threads, and their results, like the browse
 * signals, return through onMainThread, where the members are changed. byID_ is the working state,
 * keyed by service name, and publish derives the sorted servers_ from it. Failed browses,
 * unresolved names and unreachable servers are retried separately.
 */
#include "TrevantaKit/ServerDiscovery.h"

#include "TrevantaKit/StationAddresses.h"

#include "Platform/PortProbe.h"
#include "Platform/ServiceBrowser.h"
#include "Platform/ServiceResolver.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace TrevantaKit {

namespace {
const QString kCategory = QStringLiteral("discovery");
const QString kSftpType = QStringLiteral("_sftp-ssh._tcp");

// Runs a job on the main thread later, and only while the discovery still exists.
void onMainThread(QPointer<ServerDiscovery> guard, std::function<void(ServerDiscovery &)> job) {
    // Without an application object there is no main loop to run the job, so it is dropped.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued even when the caller is already on the main thread, so a job never runs inside the
    // signal that caused it. A listener that reacts by calling restart() destroys the browses,
    // which must not happen while one of them is still emitting.
    QMetaObject::invokeMethod(
        app,
        [guard, job = std::move(job)] {
            // Tested when the job runs, not when it is posted: the discovery may be destroyed in
            // between.
            if (guard)
                job(*guard);
        },
        Qt::QueuedConnection);
}
} // namespace

const QStringList ServerDiscovery::serviceTypes = {QStringLiteral("_sftp-ssh._tcp"),
                                                   QStringLiteral("_ssh._tcp")};

// The browser is held by reference and must outlive this object's use of it. Probe and resolver
// are shared, because a pool job may still be using them after the discovery is gone.
ServerDiscovery::ServerDiscovery(ServiceBrowser &browser, std::shared_ptr<PortProbe> probe,
                                 std::shared_ptr<ServiceResolver> resolver, QObject *parent)
    : QObject(parent), browser_(browser), probe_(std::move(probe)), resolver_(std::move(resolver)),
      retry_(new QTimer(this)) {
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &ServerDiscovery::retryBrowsing);
}

ServerDiscovery::~ServerDiscovery() = default;

void ServerDiscovery::start() {
    // A failed browse still counts as present here, so start() does nothing after a failure until
    // stop() or restart() has emptied the list.
    if (!browses_.empty())
        return;
    if (lastError_) {
        lastError_.reset();
        emit lastErrorChanged();
    }
    Log::shared().info(kCategory, QStringLiteral("browsing ") + serviceTypes.join(QStringLiteral(", ")));
    startBrowses();
}

void ServerDiscovery::startBrowses() {
    for (const QString &type : serviceTypes) {
        std::unique_ptr<ServiceBrowse> browse = browser_.browse(type, QStringLiteral("local."));
        // A type the browser can't offer is skipped; the other one still runs.
        if (!browse)
            continue;
        QPointer<ServerDiscovery> guard(this);
        connect(browse.get(), &ServiceBrowse::servicesChanged, this,
                [guard, type](const QList<FoundService> &found) {
                    QStringList names;
                    for (const FoundService &service : found)
                        names << service.name;
                    // Merges run in a later turn of the main loop, one at a time.
                    onMainThread(guard, [names, type](ServerDiscovery &d) { d.merge(names, type); });
                });
        ServiceBrowse *raw = browse.get();
        connect(browse.get(), &ServiceBrowse::failed, this, [guard, type, raw](const QString &description) {
            // Read while the signal is being delivered, because the browse behind the raw pointer
            // may be destroyed before the queued job runs.
            const bool noDaemon = raw->isDaemonMissing();
            onMainThread(guard, [type, description, noDaemon](ServerDiscovery &d) {
                if (noDaemon)
                    d.daemonMissing(type, description);
                else
                    d.browseFailed(type, description);
            });
        });
        connect(browse.get(), &ServiceBrowse::daemonMissingChanged, this, [guard, type](bool missing) {
            onMainThread(guard, [type, missing](ServerDiscovery &d) {
                if (missing)
                    d.daemonMissing(type, QString());
                else
                    d.daemonBack();
            });
        });
        // Started after the connections are made, so a result or failure reported straight away
        // isn't lost.
        browse->start();
        browses_.push_back(std::move(browse));
    }
    // The browse interface reports no ready state: a started browse counts as scanning.
    setScanning(!browses_.empty());
}

void ServerDiscovery::stop() {
    // Stopped first, or a pending retry could fire after the stop. The found servers stay listed;
    // only restart() clears them.
    retry_->stop();
    stopBrowses();
    Log::shared().info(kCategory, QStringLiteral("stopped"));
}

void ServerDiscovery::stopBrowses() {
    for (auto &browse : browses_)
        browse->stop();
    browses_.clear();
    setScanning(false);
}

// Starts from nothing: listed servers, pending marks and grown delays are all dropped.
// daemonMissingLogged_ is kept, so restarting while the daemon is still away doesn't log the same
// refusal again.
void ServerDiscovery::restart() {
    stop();
    retryDelay_ = firstRetryDelay;
    resolveAttempts_.clear();
    if (daemonMissing_) {
        daemonMissing_ = false;
        emit isLocalNetworkDeniedChanged();
    }
    byID_.clear();
    seen_.clear();
    resolveType_.clear();
    resolving_.clear();
    probing_.clear();
    if (!servers_.isEmpty()) {
        servers_.clear();
        emit serversChanged();
    }
    start();
}

void ServerDiscovery::setScanning(bool scanning) {
    if (isScanning_ == scanning)
        return;
    isScanning_ = scanning;
    emit isScanningChanged();
}

// A failed browse stays in the list until stop(); the other one may still deliver results.
void ServerDiscovery::browseFailed(const QString &type, const QString &description) {
    Log::shared().error(kCategory,
                        QStringLiteral("browse ") + type + QStringLiteral(" failed: ") + description);
    // When both types fail with the same text, listeners are told once.
    if (lastError_ != description) {
        lastError_ = description;
        emit lastErrorChanged();
    }
    setScanning(false);
}

// The browse failed, or waits, because the daemon is not running or cannot be reached: the sheets
// say so instead of looking for ever, the log says it once, and a failed browse is started again
// after a growing wait, so that a daemon started later is found without a relaunch.
void ServerDiscovery::daemonMissing(const QString &type, const QString &description) {
    if (!daemonMissingLogged_) {
        daemonMissingLogged_ = true;
        Log::shared().error(kCategory,
                            QStringLiteral("browse ") + type +
                                QStringLiteral(" refused — network discovery (Avahi) isn't running") +
                                (description.isEmpty() ? QString() : QStringLiteral(": ") + description));
    }
    // A missing daemon has its own flag, so an earlier general error is cleared rather than shown
    // beside it.
    if (lastError_) {
        lastError_.reset();
        emit lastErrorChanged();
    }
    if (!daemonMissing_) {
        daemonMissing_ = true;
        emit isLocalNetworkDeniedChanged();
    }
    setScanning(false);
    // An empty description means the browse is merely waiting for the daemon, so no timer is
    // needed. With a text the browse has failed and must be started anew. When both types fail
    // together, the second finds the timer running, so the delay doubles once per round: d, 2d,
    // 4d, up to the longest.
    if (!description.isEmpty() && !browses_.empty() && !retry_->isActive()) {
        retry_->start(retryDelay_);
        retryDelay_ = std::min(retryDelay_ * 2, longestRetryDelay);
    }
}

// Runs on every merge as well as on the daemon's own signal, so it must cost nothing in the normal
// case. After an outage it resets the delay and lets the next outage be logged again.
void ServerDiscovery::daemonBack() {
    if (!daemonMissing_)
        return;
    Log::shared().info(kCategory, QStringLiteral("network discovery (Avahi) answers again"));
    daemonMissing_ = false;
    daemonMissingLogged_ = false;
    retryDelay_ = firstRetryDelay;
    emit isLocalNetworkDeniedChanged();
    setScanning(!browses_.empty());
}

void ServerDiscovery::retryBrowsing() {
    if (browses_.empty())
        return;
    // Replaces both browses, including one that hasn't failed. It avoids stop(), which would log a
    // stop that nobody asked for.
    stopBrowses();
    startBrowses();
}

// Takes the complete current list for one type, not a change to it, and replaces what that type
// reported before. A server is removed only when neither type lists it: "nas" seen under both
// types stays when just one of them drops it.
void ServerDiscovery::merge(const QStringList &names, const QString &type) {
    // Names only come from a daemon that answers.
    daemonBack();
    seen_[type] = QSet<QString>(names.begin(), names.end());
    QSet<QString> all;
    for (const QSet<QString> &set : std::as_const(seen_))
        all.unite(set);
    for (auto it = byID_.begin(); it != byID_.end();) {
        if (!all.contains(it.key())) {
            Log::shared().debug(kCategory, QStringLiteral("gone: ") + LogEscape::escaped(it.key()));
            resolveType_.remove(it.key());
            resolveAttempts_.remove(it.key());
            it = byID_.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString &name : names) {
        auto it = byID_.find(name);
        if (it != byID_.end()) {
            // The second type to report a name joins the existing entry instead of adding another.
            // The entry is still resolved under the type that found it first.
            if (type == kSftpType)
                it->advertisesSFTP = true;
            continue;
        }
        DiscoveredServer server;
        server.id = name;
        server.advertisesSFTP = type == kSftpType;
        byID_.insert(name, server);
        resolveType_.insert(name, type);
        Log::shared().info(kCategory, QStringLiteral("found: ") + LogEscape::escaped(name) +
                                          QStringLiteral(" via ") + type);
    }
    // Published before resolving, so a new name shows up at once and its details follow.
    publish();
    resolvePending();
}

// Servers that advertise SFTP come first, then names in the user's locale order, ignoring case.
// The sort is stable, so names that compare equal, such as "NAS" and "nas", keep their incoming
// order.
void ServerDiscovery::sortServers(QList<DiscoveredServer> &servers) {
    std::stable_sort(servers.begin(), servers.end(),
                     [](const DiscoveredServer &a, const DiscoveredServer &b) {
                         if (a.advertisesSFTP != b.advertisesSFTP)
                             return a.advertisesSFTP;
                         return QString::localeAwareCompare(a.id.toCaseFolded(), b.id.toCaseFolded()) < 0;
                     });
}

void ServerDiscovery::publish() {
    QList<DiscoveredServer> list = byID_.values();
    sortServers(list);
    // Callers publish after any change without checking whether it shows; an identical list sends
    // no signal.
    if (list == servers_)
        return;
    servers_ = std::move(list);
    emit serversChanged();
}

// Starts one worker for each listed name that has no host yet and isn't being resolved already.
// Calling it again is harmless, since resolving_ holds the names in flight.
void ServerDiscovery::resolvePending() {
    for (auto it = byID_.cbegin(); it != byID_.cend(); ++it) {
        const QString name = it.key();
        if (it->hostname || resolving_.contains(name) || !resolveType_.contains(name))
            continue;
        resolving_.insert(name);
        QPointer<ServerDiscovery> guard(this);
        std::shared_ptr<ServiceResolver> resolver = resolver_;
        const QString type = resolveType_.value(name);
        QThreadPool::globalInstance()->start([guard, resolver, name, type] {
            // Stays empty when there is no resolver or no answer. It is still delivered, so the
            // name leaves resolving_ and gets probed.
            Resolution result;
            if (resolver) {
                const ServiceResolution answer =
                    resolver->resolve(name, type, QStringLiteral("local."), resolveTimeLimit);
                if (answer.service) {
                    QString host = !answer.service->hostName.isEmpty() ? answer.service->hostName
                                                                       : answer.service->address;
                    // Fully qualified names may end in a dot: "nas.local." becomes "nas.local".
                    if (host.endsWith(QLatin1Char('.')))
                        host.chop(1);
                    if (!host.isEmpty())
                        result.hostname = host;
                    // Only a numeric address: it stands in for the host name in every login.
                    if (QHostAddress(answer.service->address).protocol() !=
                        QAbstractSocket::UnknownNetworkLayerProtocol)
                        result.address = answer.service->address;
                    result.port = answer.service->port;
                }
            }
            onMainThread(guard, [name, result](ServerDiscovery &d) { d.applyResolution(name, result); });
        });
    }
}

void ServerDiscovery::applyResolution(const QString &name, const Resolution &result) {
    // Done before the lookup, so a name that vanished meanwhile doesn't stay marked and can be
    // resolved if it appears again.
    resolving_.remove(name);
    auto it = byID_.find(name);
    if (it == byID_.end())
        return;
    it->hostname = result.hostname;
    it->address = result.hostname ? result.address : std::nullopt;
    // Ports below 1 mean that none is known.
    it->port = result.port >= 1 ? std::optional<int>(result.port) : std::nullopt;
    if (result.hostname)
        resolveAttempts_.remove(name);
    else
        retryResolution(name);
    Log::shared().info(
        kCategory, QStringLiteral("resolved ") + LogEscape::escaped(name) + QStringLiteral(" \u2192 ") +
                       (result.hostname ? LogEscape::escaped(*result.hostname) : QStringLiteral("\u2014")) +
                       (result.hostname && result.address && *result.address != *result.hostname
                            ? QStringLiteral(" (") + LogEscape::escaped(*result.address) + QLatin1Char(')')
                            : QString()) +
                       QLatin1Char(':') + QString::number(result.port));
    publish();
    // Probed even when the resolution failed; knockHost() and connectPort() then decide what to
    // knock from what the entry holds.
    probe(name);
}

// A daemon that has just started may not answer a resolution yet: the name is resolved again after a
// growing wait, a few times, while it is still listed.
void ServerDiscovery::retryResolution(const QString &name) {
    if (!resolver_)
        return;
    const int attempt = resolveAttempts_.value(name, 0);
    if (attempt >= resolveRetries)
        return;
    resolveAttempts_.insert(name, attempt + 1);
    // The wait doubles with each attempt: with a first delay d, attempts 0, 1 and 2 wait d, 2d and
    // 4d, capped at the longest delay.
    const auto delay = std::min(firstRetryDelay * (1 << attempt), longestRetryDelay);
    QTimer::singleShot(delay, this, [this, name] {
        // The name may have gone or been resolved during the wait.
        if (byID_.contains(name) && !byID_.value(name).hostname)
            resolvePending();
    });
}

// Marks the server as probing, knocks on a worker and stores the outcome back on the main thread.
// probing_ allows one knock per name at a time, so overlapping requests are dropped.
void ServerDiscovery::probe(const QString &name) {
    if (probing_.contains(name) || !byID_.contains(name))
        return;
    probing_.insert(name);
    DiscoveredServer &server = byID_[name];
    server.liveness = DiscoveredServer::Liveness::probing;
    publish();
    // Host and port are copied out here because the worker must not touch byID_, which the main
    // thread may change meanwhile.
    const QString host = server.knockHost();
    // Clamped before narrowing: 70000 would otherwise wrap round to 4464, a different valid port.
    const quint16 port = static_cast<quint16>(std::clamp(server.connectPort(), 0, 65535));
    QPointer<ServerDiscovery> guard(this);
    std::shared_ptr<PortProbe> probe = probe_;
    QThreadPool::globalInstance()->start([guard, probe, host, port, name] {
        // A name goes through the one resolution every login uses, each of its addresses knocked.
        const PortKnock knock = probe ? StationAddresses::shared()->knock(host, port, knockTimeLimit, *probe)
                                      : PortKnock{PortKnock::Outcome::refused, QStringLiteral("no probe")};
        // A timeout and a refusal both count as unreachable; the difference shows only in the log.
        const bool alive = knock.outcome == PortKnock::Outcome::answered;
        QString reason = QStringLiteral("ready");
        if (knock.outcome == PortKnock::Outcome::timedOut)
            reason = QStringLiteral("timeout");
        else if (!alive)
            reason = QStringLiteral("failed: ") + knock.reason;
        Log::shared().info(kCategory, QStringLiteral("knock ") + LogEscape::escaped(host) + QLatin1Char(':') +
                                          QString::number(port) + QStringLiteral(" \u2192 ") +
                                          (alive ? QStringLiteral("alive") : QStringLiteral("no")) +
                                          QStringLiteral(" (") + reason + QLatin1Char(')'));
        onMainThread(guard, [name, alive](ServerDiscovery &d) {
            d.probing_.remove(name);
            auto it = d.byID_.find(name);
            if (it == d.byID_.end())
                return;
            it->liveness =
                alive ? DiscoveredServer::Liveness::alive : DiscoveredServer::Liveness::unreachable;
            d.publish();
            // An unreachable server is knocked again while the list is shown: its SSH server may
            // be started, or its network come back, with the sheet open.
            if (!alive)
                QTimer::singleShot(reknockDelay, &d, [&d, name] {
                    // Looked up afresh, since the entry may have been removed or probed again
                    // during the wait. Passing d as the timer's context cancels the call if the
                    // discovery is destroyed, which keeps the captured reference valid.
                    const auto again = d.byID_.constFind(name);
                    if (d.isScanning_ && again != d.byID_.cend() &&
                        again->liveness == DiscoveredServer::Liveness::unreachable)
                        d.probe(name);
                });
        });
    });
}

// Turns a display name into ASCII letters, digits and single hyphens: "Lab's NAS #2" becomes
// "Labs-NAS-2". A name without any such letter or digit gives an empty string.
QString ServerDiscovery::dnsSafeName(const QString &name) {
    QString text = name;
    // Quotes are removed rather than replaced, so "Lab's" gives "Labs" and not "Lab-s".
    for (char16_t quote : {u'\u0027', u'\u2019', u'\u0060', u'\u2018', u'\u201C', u'\u201D', u'\u0022'})
        text.remove(QChar(quote));
    QString out;
    bool previousKept = true;
    bool atStart = true;
    for (const char32_t c : text.toUcs4()) {
        // Explicit ASCII ranges, because QChar's own letter test would let accented letters
        // through.
        const bool keep = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9');
        if (keep) {
            out += QChar(static_cast<char16_t>(c));
            previousKept = true;
        } else if (previousKept || atStart) {
            out += QLatin1Char('-');
            previousKept = false;
        }
        atStart = false;
    }
    // Hyphens left at either end by leading or trailing symbols are cut: "Café" first gives
    // "Caf-", then "Caf".
    while (out.startsWith(QLatin1Char('-')))
        out.remove(0, 1);
    while (out.endsWith(QLatin1Char('-')))
        out.chop(1);
    return out;
}

} // namespace TrevantaKit
