/*
 * Keeps a status for each folder slot by looking at it on a detached thread and bringing the
 * answer back to the main thread, where the maps are changed and the signals sent. Timer, mount,
 * wake and station events and a person's request all lead to check(), which starts a file probe or
 * an SSH knock; finishCheck() or finishSSHCheck() takes the answer. A share found not mounted goes
 * on to mountIfDue() and finishMount(), which looks again. setStatus() turns changes into notices.
 * inFlight_ and mounting_ hold each slot to one look and one mount at a time.
 */
#include "Monitor/FolderMonitor.h"

#include "Monitor/FolderNotices.h"
#include "Monitor/FolderProbe.h"
#include "Monitor/QtDelayedCalls.h"
#include "Monitor/ShareMounter.h"
#include "Monitor/ShareRemount.h"
#include "Notices/Notifier.h"
#include "Platform/Clock.h"
#include "Platform/MountTable.h"
#include "Platform/Platform.h"
#include "Platform/ShareAddress.h"
#include "Platform/ShareMountService.h"
#include "Platform/ShareURL.h"
#include "Platform/SleepWatcher.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <thread>

namespace {
const QString kFolderMonitorCategory = QStringLiteral("monitor");
// Compared as text: finishCheck() takes a probe's reason equal to this as the sign that a mount
// may help, so the probe has to give the very same words.
const QString kShareNotMounted = QStringLiteral("share not mounted");
const QString kSSHSilent =
    QStringLiteral("station not answering on SSH (its SSH server is off, or the computer is off)");
const QLatin1String kMountedServiceMarker("._smb._tcp.");
constexpr auto kReconnectPoll = std::chrono::milliseconds(500);
constexpr double kReconnectGiveUpSeconds = 5.0;

// Runs an action on the main thread while the monitor still exists.
void onMainThread(const QPointer<FolderMonitor> &monitor, std::function<void(FolderMonitor &)> action) {
    // The monitor is tested inside the queued call, on the main thread. A test on the worker could
    // pass just before the monitor is destroyed there.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [monitor, action = std::move(action)] {
            if (monitor)
                action(*monitor);
        },
        Qt::QueuedConnection);
}

// Whether two share addresses name the same server: host (ignoring case) and port.
bool sameServer(const QString &one, const QString &other) {
    const std::optional<QString> host = ShareURL::decodedHost(one);
    const std::optional<QString> otherHost = ShareURL::decodedHost(other);
    const QString defaultPort = QStringLiteral("445");
    // A missing port counts as 445, so an address without one matches an address that spells 445
    // out. Where either host can't be read, the two never match.
    return host && otherHost && host->compare(*otherHost, Qt::CaseInsensitive) == 0 &&
           ShareURL::portText(one).value_or(defaultPort) == ShareURL::portText(other).value_or(defaultPort);
}

// True only when an entry was there, which lets callers send a changed signal for a real change
// alone.
template <typename Map, typename Key> bool removeKey(Map &map, const Key &key) {
    return map.remove(key) > 0;
}
} // namespace

// Takes over what the platform offers. The services not set here, such as delays, probe and
// detach, stay empty and get their defaults in the constructor.
FolderMonitor::Services FolderMonitor::servicesFrom(const Platform &platform) {
    Services services;
    services.clock = platform.clock;
    services.mounts = platform.shareMounts;
    services.serviceBrowser = platform.serviceBrowser;
    services.resolver = platform.serviceResolver;
    services.notifier = platform.userNotifier;
    services.mountTable = platform.mountTable;
    services.sleepWatcher = platform.sleepWatcher;
    // A knock needs both services. Without them it stays empty, and the constructor puts in one
    // that answers couldNotAsk, which finishSSHCheck() does not treat as silence.
    if (platform.portProbe && platform.serviceResolver) {
        services.knock = [probe = platform.portProbe, resolver = platform.serviceResolver](const QString &url,
                                                                                           double timeout) {
            return StationBrowser::knock(url, timeout, *probe, *resolver);
        };
    }
    return services;
}

// Fills in a default for each service the caller left out, so later code can call delays, probe,
// detach, pickedSlot and knock without a test. Clock, mounts, mount table and sleep watcher may
// stay null and are tested where they are used. sshRefusals_ is built from services_, so services_
// has to be declared before it in the class.
FolderMonitor::FolderMonitor(ArchiveSettings &settings, Services services, QObject *parent)
    : QObject(parent), settings_(settings), services_(std::move(services)),
      sshRefusals_(services_.hostKeyRecordProblem) {
    if (!services_.delays)
        services_.delays = std::make_shared<QtDelayedCalls>();
    if (!services_.probe)
        services_.probe = &FolderMonitor::probe;
    if (!services_.detach) {
        services_.detach = [](std::function<void()> job) {
            // Counted before the thread exists, so a look that was asked for is in the count even
            // while its thread has yet to run.
            looksRunning_.fetch_add(1);
            // Counted down only once the look has handed its answer on.
            std::thread([job = std::move(job)] {
                job();
                looksRunning_.fetch_sub(1);
            }).detach();
        };
    }
    if (!services_.pickedSlot)
        services_.pickedSlot = &FolderProbe::pickedSlot;
    if (!services_.knock) {
        services_.knock = [](const QString &, double) {
            return StationBrowser::Knock::couldNotAsk(QStringLiteral("no network access"));
        };
    }
    if (services_.resolver)
        ShareMounter::installServiceResolver(services_.resolver);
    if (services_.notifier)
        Notifier::install(services_.notifier);
    stations_ = std::make_unique<StationBrowser>(services_.serviceBrowser, services_.clock);
}

FolderMonitor::~FolderMonitor() = default;

QDateTime FolderMonitor::now() const {
    return services_.clock ? services_.clock->now() : QDateTime::currentDateTimeUtc();
}

QString FolderMonitor::label(const SlotID &id) const {
    return settings_.slotLabels().shortLabel(id);
}

void FolderMonitor::runDetached(std::function<void()> job) {
    services_.detach(std::move(job));
}

// Start and events.

void FolderMonitor::start() {
    // A second start would connect the signals twice and set a second timer chain going beside the
    // first.
    if (started_)
        return;
    started_ = true;
    // Desktop notification servers need no permission: nothing to ask for here.
    QPointer<FolderMonitor> self(this);
    if (services_.mountTable) {
        connect(services_.mountTable.get(), &MountTable::mounted, this,
                [this](const QString &path) { volumeEvent(QStringLiteral("DidMountNotification"), path); });
        connect(services_.mountTable.get(), &MountTable::unmounted, this,
                [this](const QString &path) { volumeEvent(QStringLiteral("DidUnmountNotification"), path); });
    }
    if (services_.sleepWatcher)
        connect(services_.sleepWatcher.get(), &SleepWatcher::woke, this, &FolderMonitor::didWake);
    emit observersChanged();

    stations_->setOnAppear([self](const QString &name) {
        if (self)
            self->stationAppeared(name);
    });
    stations_->setOnDisappear([self](const QString &name) {
        if (self)
            self->stationLeft(name);
    });
    stations_->start();

    armTimer();
    emit timerChanged();
    checkAll();
}

// A chain of single delayed calls: each arms the next one and then looks at the slots. The monitor
// is the context, so the chain ends with it.
void FolderMonitor::armTimer() {
    services_.delays->after(std::chrono::seconds(checkIntervalSeconds), this, [this] {
        armTimer();
        checkAll();
    });
}

// The path goes into the log only. Any mount or unmount leads to a look at all slots, since a
// slot's folder may lie anywhere below the volume or be uncovered by its going.
void FolderMonitor::volumeEvent(const QString &event, const QString &path) {
    Log::shared().info(kFolderMonitorCategory,
                       event + QLatin1Char(' ') +
                           (path.isEmpty() ? QStringLiteral("?") : LogEscape::escaped(path)));
    checkAll();
}

void FolderMonitor::didWake() {
    services_.delays->after(std::chrono::seconds(wakeDelaySeconds), this, [this] { checkAll(); });
}

// Examinations.

void FolderMonitor::checkAll() {
    const QList<SlotID> ids = settings_.slotIDs();
    for (const SlotID &id : ids)
        check(id);
    // Slots that have left the settings lose their status, start time and SSH refusal. A notice
    // still standing for an unavailable one is taken back here, as no later status change would do
    // it. The signals wait until the loop is over, so listeners hear once, however many slots
    // went.
    const QList<SlotID> known = status_.keys();
    bool statusGone = false;
    bool sinceGone = false;
    for (const SlotID &id : known) {
        if (ids.contains(id))
            continue;
        if (status_.value(id).isUnavailable())
            Notifier::removeFolderNotice(id);
        statusGone |= removeKey(status_, id);
        sinceGone |= removeKey(since_, id);
        sshRefusals_.forget(id);
    }
    if (statusGone)
        emit statusChanged();
    if (sinceGone)
        emit sinceChanged();
}

// Shows "checking" only for a slot without a status or one that was not set. A slot with an
// earlier answer keeps it while the look runs: an unavailable slot must still read as unavailable
// when the answer arrives, or setStatus() would not see it come back.
void FolderMonitor::setChecking(const SlotID &id) {
    const auto current = status_.constFind(id);
    if (current != status_.cend() && current->kind != Status::Kind::notSet)
        return;
    status_.insert(id, Status::checking());
    emit statusChanged();
}

void FolderMonitor::setInFlight(const SlotID &id, bool on) {
    const bool changed = on ? !inFlight_.contains(id) : inFlight_.contains(id);
    if (!changed)
        return;
    if (on)
        inFlight_.insert(id);
    else
        inFlight_.remove(id);
    emit inFlightChanged();
}

void FolderMonitor::setMounting(const SlotID &id, bool on) {
    const bool changed = on ? !mounting_.contains(id) : mounting_.contains(id);
    if (!changed)
        return;
    if (on)
        mounting_.insert(id);
    else
        mounting_.remove(id);
    emit mountingChanged();
}

// Drops the failure count and the time of the next try together. With the count alone gone,
// mountIfDue() would still turn back until the old time had passed.
void FolderMonitor::clearBackOff(const SlotID &id) {
    if (removeKey(mountFailures_, id))
        emit mountFailuresChanged();
    if (removeKey(nextMountTry_, id))
        emit nextMountTryChanged();
}

// Starts a look and returns; the answer comes later through finishCheck() or finishSSHCheck(). A
// slot that is disabled or has no path is settled at once, without a thread. Belongs on the main
// thread, like the maps it changes.
void FolderMonitor::check(const SlotID &id) {
    const FolderSlot slot = settings_.slot(id);
    sshRefusals_.endIfRetargeted(id, slot);
    if (!slot.enabled) {
        setStatus(id, Status::notSet());
        return;
    }
    if (slot.isSSH()) {
        checkSSH(id, slot);
        return;
    }
    if (!slot.path || slot.path->isEmpty()) {
        setStatus(id, Status::notSet());
        return;
    }
    // A probe stuck on a frozen share keeps its slot in flight, so it ties up one thread and not
    // another with each timer round.
    if (inFlight_.contains(id))
        return;
    setInFlight(id, true);
    setChecking(id);

    // A copy of what the probe needs: the worker does not touch settings_, which the main thread
    // may change meanwhile.
    ProbeRequest request{*slot.path, slot.shareURL.has_value(), slot.shareURL, slot.folderID};

    // The watchdog reports a probe that hangs in the file system; a finished probe cancels it.
    auto cancelled = std::make_shared<bool>(false);
    // The flag belongs to this look alone. When the watchdog of a finished look fires late, the
    // slot may be in flight again for the next look; its own flag tells it to stay quiet.
    watchdogs_.insert(id, cancelled);
    services_.delays->after(std::chrono::seconds(watchdogSeconds), this, [this, id, cancelled] {
        if (*cancelled || !inFlight_.contains(id))
            return;
        // The slot stays in flight. If the probe does return later, finishCheck() takes its answer
        // and replaces this status.
        setStatus(id, Status::unavailable(QStringLiteral("not responding")));
    });

    QPointer<FolderMonitor> self(this);
    runDetached([self, id, request, probe = services_.probe] {
        const ProbeResult result = probe(request);
        onMainThread(self, [id, path = request.path, result](FolderMonitor &monitor) {
            monitor.finishCheck(id, path, result);
        });
    });
}

void FolderMonitor::finishCheck(const SlotID &id, const QString &probedPath, const ProbeResult &result) {
    if (const auto watchdog = watchdogs_.take(id))
        *watchdog = true;
    // Has to come before the check() below, which would otherwise turn back because the slot still
    // counts as in flight.
    setInFlight(id, false);

    FolderSlot slot = settings_.slot(id);
    // The slot was pointed elsewhere while the probe ran. The answer is about the old path, so it
    // is dropped and a new look started.
    if (!slot.path || *slot.path != probedPath) {
        check(id);
        return;
    }
    const Status &outcome = result.status;
    if (!(outcome.isUnavailable() && outcome.reason == kShareNotMounted))
        // Nothing to mount: the person's request is spent.
        askedByPerson_.remove(id);
    if (outcome.kind == Status::Kind::ok) {
        setStatus(id, Status::ok());
        clearBackOff(id);
        // The first good look at a share records the folder's ID where the slot has none; later
        // probes are handed it in their request. An ID already there is not replaced here.
        if (slot.shareURL && !slot.folderID && result.folderID) {
            slot.folderID = result.folderID;
            settings_.setSlot(slot, id);
            Log::shared().info(
                kFolderMonitorCategory,
                QStringLiteral("%1: recorded folder ID %2").arg(label(id)).arg(*result.folderID));
        }
        return;
    }
    if (outcome.isUnavailable() && outcome.reason == kShareNotMounted) {
        // A slot already unavailable keeps its reason. After a failed mount that reason is the
        // fuller "share not mounted — ..." text; putting the plain one over it would make
        // mountFailed() see a change each time and repeat its login notice.
        if (!statusOf(id).isUnavailable())
            setStatus(id, Status::unavailable(kShareNotMounted));
        mountIfDue(id);
        return;
    }
    if (outcome.isUnavailable()) {
        setStatus(id, Status::unavailable(outcome.reason + renameHint(id)));
        return;
    }
    setStatus(id, outcome);
}

// Looks at an SSH slot by knocking at its port, without logging in. The knock is given a time
// limit, so no watchdog is armed as it is for a file probe.
void FolderMonitor::checkSSH(const SlotID &id, const FolderSlot &slot) {
    if (inFlight_.contains(id))
        return;
    setInFlight(id, true);
    setChecking(id);
    const SSHTarget target = *slot.ssh;
    const QString address =
        QStringLiteral("ssh://") + target.host + QLatin1Char(':') + QString::number(target.port.value_or(22));
    const QUrl url(address, QUrl::StrictMode);
    const bool usable = url.isValid() && !url.host().isEmpty();

    QPointer<FolderMonitor> self(this);
    runDetached([self, id, target, address, usable, knock = services_.knock] {
        const StationBrowser::Knock answer =
            usable ? knock(address, knockTimeout)
                   : StationBrowser::Knock::noAnswer(QStringLiteral("bad host name"));
        onMainThread(self, [id, target, answer](FolderMonitor &monitor) {
            monitor.finishSSHCheck(id, target, answer);
        });
    });
}

void FolderMonitor::finishSSHCheck(const SlotID &id, const std::optional<SSHTarget> &knocked,
                                   const StationBrowser::Knock &answer) {
    setInFlight(id, false);
    const FolderSlot slot = settings_.slot(id);
    // The target was changed while the knock was out, so its answer is about another computer or
    // login.
    if (slot.ssh != knocked) {
        check(id);
        return;
    }
    // Only noAnswer counts against the station. A couldNotAsk says nothing about it, and goes on
    // to the refusal test and, without a refusal, to ok.
    if (answer.kind == StationBrowser::Knock::Kind::noAnswer)
        setStatus(id, Status::unavailable(kSSHSilent));
    else if (const auto refusal = sshRefusal(id))
        // Its port answers, but no login gets in: that is no usable source.
        setStatus(id, Status::unavailable(*refusal));
    else
        setStatus(id, Status::ok());
}

// Takes word that a login at `target` was turned away or, without a refusal, that the last one no
// longer holds. It is kept apart from the status because a knock sees only an open port:
// finishSSHCheck() asks for the refusal before it calls the slot ok.
void FolderMonitor::setSSHRefusal(const SlotID &id, const SSHTarget &target,
                                  const std::optional<QString> &refusal) {
    const FolderSlot slot = settings_.slot(id);
    if (!refusal) {
        const std::optional<QString> ended = sshRefusals_.end(id);
        // Looks again only where the status still shows this very refusal. A slot unavailable for
        // another reason, such as silence on SSH, is not freed by a login that works.
        if (ended && statusOf(id) == Status::unavailable(*ended) && slot.enabled && slot.isSSH())
            check(id);
        return;
    }
    if (sshRefusals_.set(id, slot, target, *refusal) && slot.enabled)
        setStatus(id, Status::unavailable(*refusal));
}

std::optional<QString> FolderMonitor::sshRefusal(const SlotID &id) const {
    return sshRefusals_.refusal(id, settings_.slot(id));
}

// Several slots may use one computer. Those whose refusal ended with the replaced key are looked
// at again, if their status still shows that refusal.
void FolderMonitor::hostKeyReplaced(const QString &host, std::optional<qint64> port) {
    for (const auto &[id, text] : sshRefusals_.endForComputer(host, port)) {
        const FolderSlot slot = settings_.slot(id);
        if (statusOf(id) == Status::unavailable(text) && slot.enabled && slot.isSSH())
            check(id);
    }
}

// Stores a status and picks the notice from the step between old and new. An equal status ends
// here, so a slot that is missing for the same reason at every timer round gives one notice. Going
// unavailable notes the time in since_; a change from one reason to another keeps that time, so
// the length of the absence counts from its start.
void FolderMonitor::setStatus(const SlotID &id, const Status &status) {
    const auto current = status_.constFind(id);
    const std::optional<Status> old =
        current == status_.cend() ? std::nullopt : std::optional<Status>(current.value());
    if (old == status)
        return;
    status_.insert(id, status);
    emit statusChanged();

    const FolderSlot slot = settings_.slot(id);
    const bool wasUnavailable = old && old->isUnavailable();

    // A slot with no earlier status counts as not unavailable, so one found missing at its first
    // look is announced too.
    if (!wasUnavailable) {
        if (!status.isUnavailable())
            return;
        since_.insert(id, now());
        emit sinceChanged();
        FolderNotices::wentAway(id, label(id), status.reason, slot);
        return;
    }

    switch (status.kind) {
    case Status::Kind::notSet:
        if (removeKey(since_, id))
            emit sinceChanged();
        Notifier::removeFolderNotice(id);
        return;
    case Status::Kind::checking:
        return;
    case Status::Kind::ok: {
        // Made before since_ is cleared below, because the start of the absence is needed for the
        // text.
        const QString after =
            afterText(since_.contains(id) ? std::optional(since_.value(id)) : std::nullopt, now());
        if (removeKey(since_, id))
            emit sinceChanged();
        FolderNotices::cameBack(id, label(id), after);
        return;
    }
    case Status::Kind::unavailable:
        FolderNotices::stillAway(label(id), status.reason);
        return;
    }
}

FolderMonitor::ProbeResult FolderMonitor::probe(const ProbeRequest &request) {
    return FolderProbe::probe(request);
}

// Reconnecting before a run.

void FolderMonitor::retryNow(const SlotID &id) {
    // The pause has to go before the look. Otherwise the look would find the share missing and
    // mountIfDue() would turn back until the pause ran out.
    clearBackOff(id);
    check(id);
}

// Mounts a share that need not belong to a slot yet, and touches no slot's state. `done` runs on
// the main thread, and only if the monitor still exists by then, unlike that of reconnect().
void FolderMonitor::connectShare(const QString &shareURL,
                                 std::function<void(const ShareMounter::Result &)> done) {
    const QString address = ShareAddress::withoutPassword(shareURL);
    Log::shared().info(QStringLiteral("setup"),
                       QStringLiteral("connecting to ") + LogEscape::escaped(address));
    QPointer<FolderMonitor> self(this);
    runDetached([self, address, mounts = services_.mounts, done = std::move(done)] {
        const ShareMounter::Result result =
            mounts ? ShareMounter::mount(*mounts, address, true)
                   : ShareMounter::Result::failed(QStringLiteral("mounting is not available"));
        onMainThread(self, [result, done](FolderMonitor &) { done(result); });
    });
}

// Marks the slot as asked for by a person. The mark lasts until mountIfDue() hands it to a mount
// as allowUI, or until a look finds nothing to mount. A look already under way serves the request
// too.
void FolderMonitor::mountNow(const SlotID &id) {
    askedByPerson_.insert(id);
    retryNow(id);
}

// Gives unavailable slots a new try without their pause, looks at the rest, and then polls until
// the slots have settled or the time is up. `done` is called in either case.
void FolderMonitor::reconnect(double timeout, std::function<void()> done) {
    for (const SlotID &id : settings_.slotIDs()) {
        if (statusOf(id).isUnavailable())
            retryNow(id);
    }
    checkAll();
    reconnectStep(now(), timeout, std::move(done));
}

void FolderMonitor::reconnectStep(const QDateTime &started, double timeout, std::function<void()> done) {
    // An infinite or NaN timeout becomes 0 and ends the wait at once. Compared as it is, NaN would
    // make the test below false each time, and infinity would never be reached.
    const double limit = std::isfinite(timeout) ? timeout : 0.0;
    if (double(started.msecsTo(now())) / 1000.0 >= limit) {
        done();
        return;
    }
    // A monitor that goes away during the wait still releases its caller.
    QPointer<FolderMonitor> self(this);
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    // The application is the context, not the monitor: a delayed call is dropped along with its
    // context, and the caller would then never be released.
    QObject *context = QCoreApplication::instance();
    services_.delays->after(kReconnectPoll, context, [self, started, timeout, finish] {
        if (!self) {
            (*finish)();
            return;
        }
        FolderMonitor &monitor = *self;
        const QList<SlotID> ids = monitor.settings_.slotIDs();
        auto any = [&](Status::Kind kind) {
            for (const SlotID &id : ids) {
                const auto found = monitor.status_.constFind(id);
                if (found != monitor.status_.cend() && found->kind == kind)
                    return true;
            }
            return false;
        };
        // A slot examined while its status still says what the last look found (a share that was
        // fine until its login was turned away) is not settled either: the look under way may start
        // a mount, and the run would otherwise begin before the share's answer is known. A look that
        // hangs is reported unavailable by its watchdog and waited for no longer than any other.
        bool examining = false;
        for (const SlotID &id : std::as_const(monitor.inFlight_)) {
            const auto found = monitor.status_.constFind(id);
            examining |= found == monitor.status_.cend() || !found->isUnavailable();
        }
        // mounting_ takes over where a look ends: finishCheck() takes the slot out of flight and
        // enters it here within one call, so no poll can fall between the two.
        const bool settled = monitor.mounting_.isEmpty() && !examining && !any(Status::Kind::checking);
        if (settled) {
            // With no slot unavailable the wait ends at once. Otherwise it goes on for a while, as
            // a station may still appear: with a timeout of 20 s, settled slots of which one is
            // missing end it at the first poll past 5 s, while a mount still running may hold it
            // for the full 20.
            if (!any(Status::Kind::unavailable)) {
                (*finish)();
                return;
            }
            if (double(started.msecsTo(monitor.now())) / 1000.0 > kReconnectGiveUpSeconds) {
                (*finish)();
                return;
            }
        }
        monitor.reconnectStep(started, timeout, std::move(*finish));
    });
}

// Measures how long a share's server takes to answer. Without a share address `done` is called
// before this returns, otherwise later on the main thread. The job holds nothing of the monitor,
// so its caller hears back even if the monitor goes meanwhile.
void FolderMonitor::timedKnock(const SlotID &id, std::function<void(const QString &)> done) {
    const FolderSlot slot = settings_.slot(id);
    if (!slot.shareURL) {
        done(QStringLiteral("not a network share"));
        return;
    }
    runDetached([url = *slot.shareURL, knock = services_.knock, done = std::move(done)] {
        // The steady clock, as a correction of the system time during the knock would falsify the
        // measure.
        const auto started = std::chrono::steady_clock::now();
        const StationBrowser::Knock answer = knock(url, knockTimeout);
        const qint64 ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count();
        const QString text = answer.timedText(ms);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, text] { done(text); }, Qt::QueuedConnection);
    });
}

// Remounting.

void FolderMonitor::mountIfDue(const SlotID &id) {
    const FolderSlot slot = settings_.slot(id);
    if (!slot.shareURL || !slot.path)
        return;
    if (mounting_.contains(id))
        return;
    // A slot with no time noted is due now. This pause is what keeps the timer's looks from trying
    // a failing mount each round.
    const auto next = nextMountTry_.constFind(id);
    if (next != nextMountTry_.cend() && next.value() > now())
        return;
    const std::optional<QString> station = StationBrowser::stationName(*slot.shareURL);
    // A station missing from a ready browser's list is taken to be off: no mount is tried and no
    // failure counted, so its pause does not grow. Before the browser is ready a missing name
    // proves nothing, and an address without a station name can't be judged this way; both go on
    // to the mount.
    if (station && stations_->isReady() && !stations_->listed().contains(*station)) {
        setStatus(
            id, Status::unavailable(QStringLiteral("station is off (not on the network)") + renameHint(id)));
        return;
    }
    setMounting(id, true);
    // Reads and spends the person's request in one step, so the next mount the timer starts gets
    // false again.
    const bool allowUI = askedByPerson_.remove(id);

    QPointer<FolderMonitor> self(this);
    ShareRemount::Request request{label(id),       *slot.path,       *slot.shareURL,
                                  slot.enabled,    allowUI,          knockTimeout,
                                  services_.knock, services_.mounts, services_.pickedSlot};
    ShareRemount::Reports reports;
    // This report does not pass through finishMount(), so it takes the slot out of mounting_
    // itself. Left in, the slot would be turned back by mountIfDue() from then on.
    reports.notAnswering = [self, id](const QString &reason) {
        onMainThread(self, [id, reason](FolderMonitor &monitor) {
            monitor.setMounting(id, false);
            // A share's server, not a station of ours: a person looks for the server.
            monitor.mountFailed(id, QStringLiteral("server not answering (%1)").arg(reason));
        });
    };
    reports.log = [self](const QString &line) {
        onMainThread(self, [line](FolderMonitor &) { Log::shared().info(kFolderMonitorCategory, line); });
    };
    reports.done = [self, id](const MountOutcome &outcome) {
        onMainThread(self, [id, outcome](FolderMonitor &monitor) { monitor.finishMount(id, outcome); });
    };
    runDetached([request = std::move(request), reports = std::move(reports)] {
        ShareRemount::run(request, reports);
    });
}

void FolderMonitor::finishMount(const SlotID &id, const MountOutcome &outcome) {
    // Comes before the looks below, whose answers may call for another mount of this slot.
    setMounting(id, false);
    if (!outcome.result.mounted) {
        // Sets the pause before the look that follows; without it that look could find the share
        // missing and start the next mount straight away.
        mountFailed(id, outcome.result.failure);
        check(id);
        recheckOthersOnShare(id, outcome.shareURL);
        return;
    }
    Log::shared().info(
        kFolderMonitorCategory,
        QStringLiteral("%1: mounted at %2").arg(label(id), LogEscape::escaped(outcome.result.mountPoint)));
    if (removeKey(mountFailures_, id))
        emit mountFailuresChanged();
    // The examination below normally finds the folder and clears this. When the share mounted but the
    // folder is still not where the slot points, mounting again at once would repeat forever; the next
    // try waits the shortest pause instead.
    nextMountTry_.insert(id, now().addSecs(mountRetryDelays[0]));
    emit nextMountTryChanged();
    // A folder chosen while the mount ran is the person's newer word: the old one is not moved over it.
    const FolderSlot current = settings_.slot(id);
    if (outcome.relocated && current.path == outcome.path &&
        current.shareURL.value_or(QString()) == outcome.shareURL) {
        Log::shared().info(
            kFolderMonitorCategory,
            QStringLiteral("%1: folder is now at %2")
                .arg(label(id), LogEscape::escaped(outcome.relocated->path.value_or(QString()))));
        // Stored before the look below, which reads the path to probe from the settings.
        settings_.setSlot(*outcome.relocated, id);
    }
    check(id);
    // Other slots on the same share counted failures to mount this very share, and slots on other shares
    // of the same server may have found it not answering (while it restarted, say). It is mounted now,
    // so their counts start again and they are looked at now rather than after their pause.
    for (const SlotID &other : settings_.slotIDs()) {
        const FolderSlot slot = settings_.slot(other);
        // A slot without a counted failure is left to its next ordinary look.
        if (other == id || !slot.shareURL || !mountFailures_.contains(other) ||
            !sameServer(*slot.shareURL, outcome.shareURL))
            continue;
        clearBackOff(other);
        check(other);
    }
}

void FolderMonitor::recheckOthersOnShare(const SlotID &id, const QString &shareURL) {
    // Another source of the share looked at it while this mount repaired it, and may have seen it half
    // done; what it finds now is the share's answer.
    for (const SlotID &other : settings_.slotIDs()) {
        const FolderSlot slot = settings_.slot(other);
        // Narrower than the server test in finishMount(): the same share, and only slots now
        // unavailable with no mount of their own running. Their pauses are left standing, so two
        // slots of one share can't keep sending each other into failing mounts.
        if (other == id || !slot.shareURL || mounting_.contains(other) || !statusOf(other).isUnavailable() ||
            ShareMounter::shareKey(*slot.shareURL) != ShareMounter::shareKey(shareURL))
            continue;
        check(other);
    }
}

// Counts a failed mount, sets the time of the next try and puts the reason into the status.
void FolderMonitor::mountFailed(const SlotID &id, const QString &reason) {
    const int failures = mountFailures_.value(id, 0) + 1;
    mountFailures_.insert(id, failures);
    emit mountFailuresChanged();
    // The first failure takes entry 0, the second entry 1, and the fifth and all later ones entry
    // 4, where the pause stays. The table therefore needs at least five entries.
    const int delay = mountRetryDelays[std::size_t(std::min(failures - 1, 4))];
    nextMountTry_.insert(id, now().addSecs(delay));
    emit nextMountTryChanged();
    Log::shared().error(kFolderMonitorCategory, QStringLiteral("%1: mount failed (%2); next try in %3 s")
                                                    .arg(label(id), LogEscape::escaped(reason))
                                                    .arg(delay));
    const auto before = status_.constFind(id);
    const bool wasUnavailable = before != status_.cend() && before->isUnavailable();
    const Status after = Status::unavailable(QStringLiteral("share not mounted — ") + reason);
    // Worked out before setStatus(), which replaces the stored entry; afterwards the old reason
    // could no longer be compared.
    const bool changed = !wasUnavailable || before.value() != after;
    setStatus(id, after);
    // A login only a person can give is worth telling even while the share was already missing: the
    // notice replaces the "is not available" one, which has the same identifier, and is not repeated
    // while the reason stays.
    if (wasUnavailable && changed && reason.startsWith(QStringLiteral("login ")))
        FolderNotices::postAway(id, label(id), after.reason, settings_.slot(id));
}

// Goes by the slots in the settings, so the status of a removed slot is not counted in the time
// before checkAll() clears it.
int FolderMonitor::unavailableCount() const {
    int unavailable = 0;
    for (const SlotID &id : settings_.slotIDs()) {
        const auto found = status_.constFind(id);
        if (found != status_.cend() && found->isUnavailable())
            ++unavailable;
    }
    return unavailable;
}

QList<SlotID> FolderMonitor::slotsOfStation(const QString &station) const {
    QList<SlotID> result;
    for (const SlotID &id : settings_.slotIDs()) {
        const FolderSlot slot = settings_.slot(id);
        if (!slot.enabled || !slot.shareURL)
            continue;
        const auto host = ShareURL::decodedHost(*slot.shareURL);
        if (!host)
            continue;
        // A host such as "Studio._smb._tcp.local" belongs to the station "studio": what stands
        // before the marker, in lower case. `station` is compared as it comes, so it has to be in
        // lower case already. A plain host name or address has no marker and belongs to no
        // station.
        const qsizetype marker = host->indexOf(kMountedServiceMarker, 0, Qt::CaseInsensitive);
        if (marker >= 0 && host->left(marker).toLower() == station)
            result.append(id);
    }
    return result;
}

// Failures counted while the station was away say nothing about it now, so its unavailable slots
// are tried without their pause. Slots with any other status are left to the timer.
void FolderMonitor::stationAppeared(const QString &station) {
    for (const SlotID &id : slotsOfStation(station)) {
        const auto current = status_.constFind(id);
        if (current != status_.cend() && !current->isUnavailable())
            continue;
        clearBackOff(id);
        check(id);
    }
}

// Asks for a look and does not mark the slots unavailable itself: a station can leave the listing
// while its mounted share still answers, and the probe tells which it is.
void FolderMonitor::stationLeft(const QString &station) {
    for (const SlotID &id : slotsOfStation(station))
        check(id);
}

// Empty for a slot without a share address, so callers can append it to a reason without a test.
QString FolderMonitor::renameHint(const SlotID &id) const {
    const FolderSlot slot = settings_.slot(id);
    return slot.shareURL ? stations_->renameHint(*slot.shareURL) : QString();
}

// Its moc code compiles here, not in the library's shared moc file, which every program that uses any
// of the library's objects links whole: a program that only copies then links neither this nor what it calls.
#include "moc_FolderMonitor.cpp"
