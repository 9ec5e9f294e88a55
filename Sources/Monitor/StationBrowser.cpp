/*
 * Follows the file-sharing computers announced on the network and checks whether a share's server
 * answers. start() opens one browse, whose full lists go to resultsChanged(), which compares each
 * with the last one and updates the listed names, event history and callbacks; browseFailed()
 * drops the browse and, when the daemon is missing, lets a timer call start() again. Names are
 * keyed in lower case, with the announced spelling kept separately for display. knock() touches
 * none of this state: it turns a share address into host and port, resolving a service name first,
 * and probes them within one time limit.
 */
#include "Monitor/StationBrowser.h"

#include "TrevantaKit/StationAddresses.h"

#include "Platform/Clock.h"
#include "Platform/PortProbe.h"
#include "Platform/ServiceBrowse.h"
#include "Platform/ServiceBrowser.h"
#include "Platform/ServiceResolver.h"
#include "Platform/ShareURL.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
const QString kStationBrowserCategory = QStringLiteral("monitor");
const QString kServiceType = QStringLiteral("_smb._tcp");
const QString kDomain = QStringLiteral("local.");
const QString kStationBrowserNoDaemon =
    QStringLiteral("network discovery (Avahi) isn't running on this computer");
const QLatin1String kBrowsedServiceMarker("._smb._tcp.");
constexpr quint16 kSMBPort = 445;

QDateTime nowFrom(const std::shared_ptr<Clock> &clock) {
    return clock ? clock->now() : QDateTime::currentDateTimeUtc();
}

// The port written in a share address: absent when none is written ("host:" means the default
// port too); a written port that is not a 16-bit number other than 0 is an error.
struct PortText {
    bool present = false;
    std::optional<quint16> value; // absent when present but not a 16-bit number
};

// "4450" gives {true, 4450}; "70000" and "0" give {true, nothing}, which knock() reports as a bad
// port instead of quietly trying the default one.
PortText portOf(const QString &url) {
    const std::optional<QString> digits = ShareURL::portText(url);
    if (!digits)
        return {};
    bool ok = false;
    const uint value = digits->toUInt(&ok);
    if (!ok || value > 65535 || value == 0)
        return {true, std::nullopt};
    return {true, quint16(value)};
}

QString noReplyText(double timeout) {
    // Whole seconds, cut off and not rounded: 2.9 reads "2 s". Infinite, NaN and negative limits
    // read "0 s", and the upper bound keeps the conversion to an integer defined.
    const double whole = std::isfinite(timeout) ? std::clamp(std::trunc(timeout), 0.0, 1e9) : 0.0;
    return QStringLiteral("no reply in %1 s").arg(qint64(whole));
}

// Which kind comes out decides what follows: ShareRemount::run gives up on noAnswer but mounts
// anyway on couldNotAsk. So a probe that was not permitted must not count as a silent server.
StationBrowser::Knock fromPortKnock(const PortKnock &answer, double timeout) {
    switch (answer.outcome) {
    case PortKnock::Outcome::answered:
        return StationBrowser::Knock::answered();
    case PortKnock::Outcome::notAllowed:
        return StationBrowser::Knock::couldNotAsk(answer.reason);
    case PortKnock::Outcome::timedOut:
        return StationBrowser::Knock::noAnswer(noReplyText(timeout));
    case PortKnock::Outcome::refused:
    case PortKnock::Outcome::unreachable:
    case PortKnock::Outcome::nameNotFound:
        break;
    }
    return StationBrowser::Knock::noAnswer(answer.reason.isEmpty() ? QStringLiteral("cancelled")
                                                                   : answer.reason);
}
} // namespace

StationBrowser::StationBrowser(std::shared_ptr<ServiceBrowser> browser, std::shared_ptr<Clock> clock,
                               QObject *parent)
    : QObject(parent), browser_(std::move(browser)), clock_(std::move(clock)), retry_(new QTimer(this)) {
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &StationBrowser::start);
}

StationBrowser::~StationBrowser() = default;

void StationBrowser::start() {
    if (browse_ || !browser_)
        return;
    // A start that comes before the timer fires replaces the pending retry.
    retry_->stop();
    browse_ = browser_->browse(kServiceType, kDomain);
    if (!browse_)
        return;
    // The old failure stands until a new browse exists, because notBrowsingReason() shows it ahead
    // of anything else.
    if (!failure_.isEmpty()) {
        failure_.clear();
        emit notBrowsingReasonChanged();
    }
    QPointer<StationBrowser> self(this);
    // Only the running browse speaks: one that failed may still have news on its way.
    ServiceBrowse *current = browse_.get();
    connect(browse_.get(), &ServiceBrowse::servicesChanged, this,
            [self, current](const QList<FoundService> &services) {
                if (self && self->browse_.get() == current)
                    self->resultsChanged(services);
            });
    connect(browse_.get(), &ServiceBrowse::failed, this, [self, current](const QString &description) {
        if (self && self->browse_.get() == current)
            self->browseFailed(description);
    });
    connect(browse_.get(), &ServiceBrowse::daemonMissingChanged, this,
            &StationBrowser::notBrowsingReasonChanged);
    // Started after the connections are made, so that news reported from within start() is not
    // lost.
    browse_->start();
}

// Takes the complete list, not a change to it: a name that is absent counts as gone. Names that
// differ only in case share one key, and the last spelling wins.
void StationBrowser::resultsChanged(const QList<FoundService> &services) {
    QHash<QString, QString> names;
    for (const FoundService &service : services) {
        if (service.name.isEmpty())
            continue;
        names.insert(service.name.toLower(), service.name);
    }
    QSet<QString> current;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        current.insert(it.key());
    const QSet<QString> appeared = current - listed_;
    const QSet<QString> gone = listed_ - current;
    if (current != listed_) {
        listed_ = current;
        emit listedChanged();
    }

    const QDateTime now = nowFrom(clock_);
    const QHash<QString, QDateTime> previousFirstSeen = firstSeen_;
    for (const QString &name : appeared) {
        firstSeen_.insert(name, now);
        events_.prepend(Event{QUuid::createUuid(), now, names.value(name), true});
    }
    // Runs before displayNames_ is replaced below, since the old map is the only one that still
    // has the spelling of a name that left.
    for (const QString &name : gone) {
        events_.prepend(Event{QUuid::createUuid(), now, displayNames_.value(name, name), false});
        firstSeen_.remove(name);
    }
    // New events go in at the front, so cutting the end drops the oldest.
    if (events_.size() > eventLimit)
        events_.resize(eventLimit);
    if (firstSeen_ != previousFirstSeen)
        emit firstSeenChanged();
    if (!appeared.isEmpty() || !gone.isEmpty())
        emit eventsChanged();
    // Compared separately from the keys: a computer that changes from "NAS" to "Nas" neither
    // appears nor leaves, yet its shown name changes.
    if (names != displayNames_) {
        displayNames_ = names;
        emit displayNamesChanged();
    }

    const bool wasReady = isReady_;
    // Names only come from a daemon that answers.
    retryDelay_ = firstRetryDelay;
    if (daemonGoneLogged_) {
        daemonGoneLogged_ = false;
        Log::shared().info(kStationBrowserCategory,
                           QStringLiteral("network discovery (Avahi) answers again"));
    }
    if (!wasReady) {
        isReady_ = true;
        emit isReadyChanged();
        Log::shared().info(kStationBrowserCategory,
                           QStringLiteral("network discovery: %1 file-sharing computer(s) on the network")
                               .arg(current.size()));
    } else {
        for (const QString &name : appeared) {
            Log::shared().info(
                kStationBrowserCategory,
                QStringLiteral("network discovery: %1 appeared").arg(LogEscape::escaped(name)));
            if (onAppear_)
                onAppear_(name);
        }
    }
    for (const QString &name : gone) {
        Log::shared().info(kStationBrowserCategory,
                           QStringLiteral("network discovery: %1 left").arg(LogEscape::escaped(name)));
        if (onDisappear_)
            onDisappear_(name);
    }
    // The first list after a start or a failure reports every listed name, not just the new ones.
    // listed_ survives a failure, so a computer that stayed through it is in no difference and
    // would otherwise go unreported. The callbacks run last, when the state is already up to date,
    // and get the lower-case key.
    if (!wasReady && onAppear_) {
        for (const QString &name : current)
            onAppear_(name);
    }
}

// The order matters: after a failure browse_ is null, so testing it first would claim that
// discovery has not started yet.
QString StationBrowser::notBrowsingReason() const {
    if (!failure_.isEmpty())
        return failure_;
    if (!browser_)
        return QStringLiteral("network discovery is not available");
    if (!browse_)
        return QStringLiteral("network discovery has not started yet");
    if (browse_->isDaemonMissing())
        return kStationBrowserNoDaemon;
    return QStringLiteral("waiting for network discovery (Avahi) to answer");
}

void StationBrowser::browseFailed(const QString &description) {
    // The browse is gone below, so its reason is kept now.
    const bool noDaemon = browse_ && browse_->isDaemonMissing();
    failure_ = noDaemon ? kStationBrowserNoDaemon
                        : QStringLiteral("network discovery (Avahi) failed: ") +
                              (description.isEmpty() ? QStringLiteral("no reason given") : description);
    emit notBrowsingReasonChanged();
    // A daemon that went away (restarted, upgraded) comes back: browse again after a growing wait, and
    // say so once for the whole absence.
    if (!noDaemon || !daemonGoneLogged_)
        Log::shared().error(
            kStationBrowserCategory,
            QStringLiteral("network discovery (Avahi) failed: %1 — falling back to timed mount tries")
                .arg(LogEscape::escaped(description)));
    // Only a missing daemon arms the timer; after another failure browse_ is empty and a later
    // start() can browse again. The wait doubles each time, d, 2d, 4d, up to longestRetryDelay.
    if (noDaemon && browser_) {
        daemonGoneLogged_ = true;
        retry_->start(retryDelay_);
        retryDelay_ = std::min(retryDelay_ * 2, longestRetryDelay);
    }
    if (isReady_) {
        isReady_ = false;
        emit isReadyChanged();
    }
    if (browse_) {
        // Deleted later: the failure may be reported from inside the browse's own signal.
        browse_.release()->deleteLater();
    }
}

// Blocks for the resolving and the probing, so it belongs on a worker thread.
StationBrowser::Knock StationBrowser::knock(const QString &shareURL, double timeout, PortProbe &probe,
                                            ServiceResolver &resolver) {
    using namespace std::chrono;
    // A limit that is not finite becomes zero, which ends in noAnswer without a probe.
    const double seconds = std::isfinite(timeout) ? std::clamp(timeout, 0.0, 3600.0) : 0.0;
    const auto limit = milliseconds(qint64(seconds * 1000.0));
    const auto started = steady_clock::now();

    QString host;
    quint16 port = kSMBPort;
    const std::optional<QString> decoded = ShareURL::decodedHost(shareURL);
    const qsizetype marker = decoded ? decoded->indexOf(kBrowsedServiceMarker, 0, Qt::CaseInsensitive) : -1;
    // For "NAS._smb._tcp.local" the service name is "NAS". Its port comes from the announcement,
    // and one written in the address is not looked at.
    if (marker >= 0) {
        const ServiceResolution resolution =
            resolver.resolve(decoded->left(marker), kServiceType, kDomain, limit);
        if (!resolution.service) {
            // A resolver that used up the time is reported as a timeout, whatever error text it
            // gave.
            if (steady_clock::now() - started >= limit)
                return Knock::noAnswer(noReplyText(timeout));
            return Knock::noAnswer(resolution.errorText);
        }
        host = resolution.service->address.isEmpty() ? resolution.service->hostName
                                                     : resolution.service->address;
        port = resolution.service->port;
    } else {
        const std::optional<QString> raw = ShareURL::rawHost(shareURL);
        if (!raw || raw->isEmpty())
            return Knock::couldNotAsk(QStringLiteral("no host in share address"));
        host = *raw;
        const PortText given = portOf(shareURL);
        if (given.present && !given.value)
            return Knock::couldNotAsk(QStringLiteral("bad port in share address"));
        if (given.value)
            port = *given.value;
    }

    // Resolving and probing share the limit: of 5 s, a resolution that took 2 s leaves 3 s for the
    // probe.
    const auto used = duration_cast<milliseconds>(steady_clock::now() - started);
    if (used >= limit)
        return Knock::noAnswer(noReplyText(timeout));
    // A stored name is resolved now, the way every login resolves it, and each address knocked.
    return fromPortKnock(TrevantaKit::StationAddresses::shared()->knock(host, port, limit - used, probe),
                         timeout);
}

std::optional<QString> StationBrowser::stationName(const QString &shareURL) {
    return ShareURL::stationName(shareURL);
}

QString StationBrowser::Knock::timedText(qint64 ms) const {
    QString result;
    switch (kind) {
    case Kind::answered:
        result = QStringLiteral("answered in %1 ms").arg(ms);
        break;
    case Kind::couldNotAsk:
        result = QStringLiteral("couldn't ask (%1)").arg(text);
        break;
    case Kind::noAnswer:
        // The text goes in last, so a "%1" inside it is not taken for a placeholder.
        result = QStringLiteral("no answer after %1 ms — %2").arg(ms).arg(text);
        break;
    }
    return result;
}

// For station "nas" a listed "nas (2)" fits. The test is case-sensitive against lower-case keys,
// so the station name has to be in lower case to match.
QString StationBrowser::renameHint(const QString &shareURL) const {
    const std::optional<QString> station = stationName(shareURL);
    if (!station)
        return {};
    const QString prefix = *station + QStringLiteral(" (");
    // The smallest fitting name, so the hint does not change from one examination to the next.
    std::optional<QString> candidate;
    for (const QString &name : listed_) {
        if (name == *station || !name.startsWith(prefix) || !name.endsWith(QLatin1Char(')')))
            continue;
        // Smallest as text, not as a number: "nas (10)" comes before "nas (2)". listed_ is a hash
        // set without a fixed order, so taking the first hit could vary.
        if (!candidate || name < *candidate)
            candidate = name;
    }
    if (!candidate)
        return {};
    return QStringLiteral(" — it may now be called “%1”; choose it again")
        .arg(displayNames_.value(*candidate, *candidate));
}

// Its moc code compiles here, not in the library's shared moc file, which every program that uses any
// of the library's objects links whole: a program that only copies then links neither this nor what it calls.
#include "moc_StationBrowser.cpp"
