/*
 * Keeps the last known facts per folder and renews them on detached threads, so the main thread
 * never waits for a disk. Both facts and refresh start a gathering; its result is queued back to
 * the application's thread, where arrived stores it, emits the signal and settles waiters. A timer
 * started with each gathering reports it late if it is still out. The entries and waiters are
 * touched only on the main thread.
 */
#include "App/VolumeFactsCache.h"

#include "App/MenuBar/PanelFolderRowTexts.h"
#include "App/VolumeFacts.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <thread>
#include <utility>

VolumeFactsCache::VolumeFactsCache(Gatherer gatherer, QObject *parent)
    : QObject(parent), gatherer_(gatherer ? std::move(gatherer) : Gatherer(&VolumeFactsCache::gather)) {}

VolumeFactsCache::~VolumeFactsCache() = default;

VolumeFactsCache &VolumeFactsCache::shared() {
    // Never destroyed: a worker still out at exit finds it gone through its guard, not freed under it.
    static VolumeFactsCache *const instance = new VolumeFactsCache;
    return *instance;
}

VolumeFactsCache::Facts VolumeFactsCache::gather(const QString &path) {
    const SetupState::FolderLook direct = SetupState::directLook();
    return {VolumeFacts::isInternal(path), PanelFolderRowTexts::volumeName(path), direct.comparisonKey(path),
            direct.volumeIsLocal(path)};
}

SetupState::FolderLook VolumeFactsCache::look() {
    const QPointer<VolumeFactsCache> self(this);
    return {[self](const QString &path) {
                // The guard lets the returned functions outlive the cache. Asking here can also
                // start a gathering.
                const std::optional<Facts> known = self ? self->facts(path) : std::nullopt;
                return known ? known->comparisonKey : QDir::cleanPath(path);
            },
            [self](const QString &path) {
                const std::optional<Facts> known = self ? self->facts(path) : std::nullopt;
                return known ? known->local : true;
            }};
}

void VolumeFactsCache::refresh(const QStringList &paths, std::function<void()> done) {
    for (const QString &path : paths) {
        Entry &entry = entries_[path];
        // A gathering already out is shared, even a late one, and the age of known facts doesn't
        // matter here.
        if (!entry.out)
            startGathering(path, entry);
    }
    const quint64 id = ++nextWaiter_;
    waiters_.append({id, paths, std::move(done)});
    QTimer::singleShot(lateAfter, this, [this, id] { settleWaiters(true, id); });
    // With an empty list nothing is out, so done runs before refresh returns.
    settleWaiters(false);
}

void VolumeFactsCache::settleWaiters(bool timedOut, quint64 waiter) {
    // Callbacks are collected first and run after the loop, because one may call refresh and
    // change waiters_ during the walk.
    QList<std::function<void()>> due;
    for (qsizetype i = 0; i < waiters_.size();) {
        const Waiter &w = waiters_.at(i);
        bool settled = timedOut && w.id == waiter;
        if (!settled) {
            settled = std::all_of(w.paths.cbegin(), w.paths.cend(), [this](const QString &path) {
                const auto found = entries_.constFind(path);
                return found == entries_.cend() || !found->out;
            });
        }
        if (settled) {
            due.append(w.done);
            waiters_.removeAt(i);
        } else {
            ++i;
        }
    }
    for (const std::function<void()> &done : due) {
        if (done)
            done();
    }
}

std::optional<VolumeFactsCache::Facts> VolumeFactsCache::facts(const QString &path) {
    Entry &entry = entries_[path];
    // Old facts are still returned while their replacement is being gathered.
    if (!entry.out && (!entry.facts || std::chrono::steady_clock::now() - entry.gathered >= freshFor))
        startGathering(path, entry);
    return entry.facts;
}

bool VolumeFactsCache::isLate(const QString &path) const {
    const auto found = entries_.constFind(path);
    return found != entries_.cend() && found->late;
}

void VolumeFactsCache::startGathering(const QString &path, Entry &entry) {
    entry.out = true;
    entry.late = false;
    const quint64 round = ++entry.round;
    const QPointer<VolumeFactsCache> self(this);
    // The worker gets copies and never follows self; only the queued call does. Detaching keeps a
    // hung disk from blocking the cache's destruction.
    std::thread([self, path, round, gatherer = gatherer_] {
        const Facts facts = gatherer(path);
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [self, path, round, facts] {
                    if (self)
                        self->arrived(path, round, facts);
                },
                Qt::QueuedConnection);
    }).detach();
    QTimer::singleShot(lateAfter, this, [this, path, round] { becameLate(path, round); });
}

void VolumeFactsCache::arrived(const QString &path, quint64 round, const Facts &facts) {
    const auto found = entries_.find(path);
    if (found == entries_.end() || found->round != round)
        return;
    // A late folder that answers with unchanged facts is still news, as its late state ends.
    const bool news = found->late || found->facts != facts;
    found->facts = facts;
    found->gathered = std::chrono::steady_clock::now();
    found->out = false;
    found->late = false;
    // The entry is complete before the signal, and found is not used after it: a slot may call
    // facts and insert into the hash.
    if (news)
        emit changed(path);
    settleWaiters(false);
}

void VolumeFactsCache::becameLate(const QString &path, quint64 round) {
    // Timers are not cancelled, so the round is checked: if round 1 returns at once and round 2
    // starts after 1 second, round 1's timer fires at 2 seconds and must not mark round 2 late.
    const auto found = entries_.find(path);
    if (found == entries_.end() || found->round != round || !found->out || found->late)
        return;
    found->late = true;
    emit changed(path);
}
