/*
 * Keeps the state behind the transfer flow map and turns it into a scene to draw: stations,
 * animated runs, the open bubble and the style. setInputs() compares new stations with the old
 * ones and passes changes to updateRuns(), noteChecks() and noteFailures(), which edit a copy of
 * live_ and hand it to setLive(). Runs and countdowns start only after appear(), and disappear()
 * drops them again. A pending delayed call is not cancelled but outdated: it carries a generation
 * number and does nothing once that number has been raised.
 */
#include "App/FlowMap/TransferFlowMap.h"

#include "App/FlowMap/FlowOutcome.h"
#include "App/FlowMap/FlowScene.h"
#include "App/FlowMap/LabelFitting.h"
#include "App/FlowMap/MapGeometry.h"
#include "Monitor/DelayedCalls.h"
#include "Monitor/QtDelayedCalls.h"
#include "Platform/Clock.h"
#include "Platform/MotionPreference.h"
#include "Platform/UserDefaults.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

// Builds inputs whose stations all go the same way. The ids are the list positions, "0", "1" and
// so on, so they stay unique even when names repeat.
TransferFlowMap::Inputs TransferFlowMap::sample(const QString &serverName, const QStringList &names,
                                                bool sends, bool busy,
                                                const std::optional<QString> &serverRole,
                                                const std::optional<QString> &role) {
    Inputs inputs;
    inputs.server.name = serverName;
    inputs.server.status = FlowStation::Status::unknown;
    inputs.server.role = serverRole;
    for (int i = 0; i < names.size(); ++i) {
        FlowStation station;
        station.id = QString::number(i);
        station.name = names[i];
        station.icon = FlowStation::Icon::mac;
        station.way = sends ? FlowStation::Way::sends : FlowStation::Way::collected;
        station.status = FlowStation::Status::unknown;
        station.busy = busy;
        station.role = role;
        inputs.stations.append(station);
    }
    return inputs;
}

TransferFlowMap::TransferFlowMap(Callbacks callbacks, Services services, QObject *parent)
    : QObject(parent), callbacks_(std::move(callbacks)), services_(std::move(services)) {
    // The timers use the delays without a check, so they need a default; the clock, the defaults
    // and the motion preference may be null.
    if (!services_.delays)
        services_.delays = std::make_shared<QtDelayedCalls>();
    readStyle();
    if (services_.defaults) {
        connect(services_.defaults.get(), &UserDefaults::changed, this, [this](const QString &key) {
            if (key == styleKey)
                readStyle();
        });
    }
    if (services_.motion) {
        reduceMotion_ = services_.motion->reduceMotion();
        connect(services_.motion.get(), &MotionPreference::changed, this, &TransferFlowMap::readReduceMotion);
    }
}

TransferFlowMap::~TransferFlowMap() = default;

// Styles.

QList<TransferFlowMap::Style> TransferFlowMap::allStyles() {
    return {Style::pulley, Style::arrows, Style::shortArrow, Style::files, Style::dots, Style::arrowTrail};
}

QString TransferFlowMap::rawValue(Style style) {
    switch (style) {
    case Style::pulley:
        return QStringLiteral("pulley");
    case Style::arrows:
        return QStringLiteral("arrows");
    case Style::shortArrow:
        return QStringLiteral("shortArrow");
    case Style::files:
        return QStringLiteral("files");
    case Style::dots:
        return QStringLiteral("dots");
    case Style::arrowTrail:
        break;
    }
    return QStringLiteral("arrowTrail");
}

// Searches allStyles() for the text, so a style left out of that list could be stored but not read
// back. The match is exact: "dots" is found, "Dots" is not.
std::optional<TransferFlowMap::Style> TransferFlowMap::styleFromRawValue(const QString &raw) {
    for (Style style : allStyles()) {
        if (rawValue(style) == raw)
            return style;
    }
    return std::nullopt;
}

QString TransferFlowMap::title(Style style) {
    switch (style) {
    case Style::pulley:
        return QStringLiteral("Pulley");
    case Style::arrows:
        return QStringLiteral("Arrows");
    case Style::shortArrow:
        return QStringLiteral("Short Arrow");
    case Style::files:
        return QStringLiteral("Files");
    case Style::dots:
        return QStringLiteral("Dots");
    case Style::arrowTrail:
        break;
    }
    return QStringLiteral("Arrow Trail");
}

QString TransferFlowMap::systemImage(Style style) {
    switch (style) {
    case Style::pulley:
        return QStringLiteral("circle.circle");
    case Style::arrows:
        return QStringLiteral("arrow.up.forward");
    case Style::shortArrow:
        return QStringLiteral("arrow.up");
    case Style::files:
        return QStringLiteral("doc");
    case Style::dots:
        return QStringLiteral("ellipsis");
    case Style::arrowTrail:
        break;
    }
    return QStringLiteral("chevron.up.2");
}

QList<TransferFlowMap::Mode> TransferFlowMap::allModes() {
    return {Mode::pull, Mode::push};
}

QString TransferFlowMap::rawValue(Mode mode) {
    return mode == Mode::pull ? QStringLiteral("pull") : QStringLiteral("push");
}

void TransferFlowMap::readStyle() {
    // Without stored defaults only setStyle() changes the style.
    if (!services_.defaults)
        return;
    // Only a stored text can name a style; anything else counts as no choice.
    Style next = Style::arrowTrail;
    const QVariant stored = services_.defaults->object(styleKey);
    if (stored.typeId() == QMetaType::QString)
        next = styleFromRawValue(stored.toString()).value_or(Style::arrowTrail);
    adoptStyle(next);
}

void TransferFlowMap::setStyle(Style style) {
    if (services_.defaults) {
        // The choice is written and then read back, so the stored value decides. If the store's
        // changed signal has already led to the same read, adoptStyle() finds nothing new.
        services_.defaults->set(styleKey, rawValue(style));
        readStyle();
        return;
    }
    adoptStyle(style);
}

void TransferFlowMap::adoptStyle(Style style) {
    if (style == style_)
        return;
    style_ = style;
    emit styleChanged();
    if (shown_ && callbacks_.onStyle)
        callbacks_.onStyle(style_);
}

void TransferFlowMap::readReduceMotion() {
    const bool reduce = services_.motion && services_.motion->reduceMotion();
    if (reduce == reduceMotion_)
        return;
    // busyIDs() is empty while motion is reduced, so the list must be taken before the flag
    // changes. Switching reduction on then ends the open runs, and switching it off starts a new
    // run for each busy station.
    const QStringList busyBefore = busyIDs();
    reduceMotion_ = reduce;
    emit reduceMotionChanged();
    if (shown_ && busyIDs() != busyBefore)
        updateRuns(busyIDs());
    noteAnimating();
}

// Inputs.

void TransferFlowMap::setInputs(const FlowServer &server, const QList<FlowStation> &stations) {
    const QStringList busyBefore = busyIDs();
    const QHash<QString, QUuid> checksBefore = checkTokens();
    const QHash<QString, QUuid> failuresBefore = failureTokens();
    // Stations past maxStations are only counted: they start no runs and have no tokens. With 3
    // too many, kept holds the first maxStations and more is 3.
    const QList<FlowStation> kept = stations.mid(0, maxStations);
    const int more = std::max(int(stations.size()) - maxStations, 0);
    if (server == server_ && kept == stations_ && more == moreCount_)
        return;
    server_ = server;
    stations_ = kept;
    moreCount_ = more;
    emit inputsChanged();
    if (shown_) {
        // The order matters when several things change at once. Runs are started and ended first,
        // so that a check marks the current run instead of adding one that updateRuns() would
        // replace. Failures come last, so that they also remove a run the check has just added.
        if (busyIDs() != busyBefore)
            updateRuns(busyIDs());
        const QHash<QString, QUuid> checks = checkTokens();
        if (checks != checksBefore)
            noteChecks(checks);
        const QHash<QString, QUuid> failures = failureTokens();
        if (failures != failuresBefore)
            noteFailures(failures);
    }
    noteAnimating();
}

QStringList TransferFlowMap::busyIDs() const {
    QStringList ids;
    if (reduceMotion_)
        return ids;
    for (const FlowStation &station : stations_) {
        if (station.busy)
            ids.append(station.id);
    }
    return ids;
}

QHash<QString, QUuid> TransferFlowMap::checkTokens() const {
    QHash<QString, QUuid> tokens;
    for (const FlowStation &station : stations_) {
        // When two stations share an id, the first one with a token supplies it.
        if (station.checkedRun && !tokens.contains(station.id))
            tokens.insert(station.id, *station.checkedRun);
    }
    return tokens;
}

QHash<QString, QUuid> TransferFlowMap::failureTokens() const {
    QHash<QString, QUuid> tokens;
    for (const FlowStation &station : stations_) {
        if (station.failedRun && !tokens.contains(station.id))
            tokens.insert(station.id, *station.failedRun);
    }
    return tokens;
}

// Appearance.

void TransferFlowMap::appear() {
    if (shown_)
        return;
    shown_ = true;
    updateRuns(busyIDs());
    // Tokens already present when the map appears count as seen, so old checks do not start a run;
    // only tokens that arrive later do.
    markTokensShown();
    restartGraceTimer();
    restartCountdown();
    noteAnimating();
}

void TransferFlowMap::disappear() {
    if (!shown_)
        return;
    // Cleared first, so that inputs set by a slot of the signals below cannot start new runs.
    shown_ = false;
    setBubble(std::nullopt);
    if (!offered_.isEmpty()) {
        offered_.clear();
        emit offeredChanged();
    }
    setHoveringBubble(false);
    shownChecks_.clear();
    shownFailures_.clear();
    if (!live_.isEmpty()) {
        live_.clear();
        emit liveChanged();
    }
    // Both timers end with the map; nothing restarts them until it comes back.
    ++graceGeneration_;
    ++countdownGeneration_;
    noteAnimating();
}

// Live runs.

void TransferFlowMap::updateRuns(const QStringList &busy) {
    const QDateTime now = this->now();
    QHash<QString, LiveRun> live = live_;
    for (const QString &id : busy) {
        const auto it = live.constFind(id);
        // A station that becomes busy again while its ended run is still kept gets a fresh run
        // with a new start; the old one is not continued.
        if (it == live.constEnd() || it->end)
            live.insert(id, LiveRun{now, std::nullopt, false});
    }
    for (auto it = live.begin(); it != live.end(); ++it) {
        // The run is only given an end here. It stays in live_, and in the scene, until
        // graceTimerFired() removes it.
        if (!it->end && !busy.contains(it.key()))
            it->end = now;
    }
    setLive(std::move(live));
}

void TransferFlowMap::markTokensShown() {
    shownChecks_ = checkTokens();
    shownFailures_ = failureTokens();
}

void TransferFlowMap::noteChecks(const QHash<QString, QUuid> &tokens) {
    const QDateTime now = this->now();
    QHash<QString, LiveRun> live = live_;
    for (auto it = tokens.constBegin(); it != tokens.constEnd(); ++it) {
        const auto shown = shownChecks_.constFind(it.key());
        // Entries are not removed when a station loses its token, so the same token coming back
        // does not start another run.
        if (shown != shownChecks_.constEnd() && *shown == it.value())
            continue;
        // Recorded even while motion is reduced; otherwise the check would be played late, at the
        // first change of tokens after motion returns.
        shownChecks_.insert(it.key(), it.value());
        if (reduceMotion_)
            continue;
        auto run = live.find(it.key());
        // A check can arrive for a station with no run, for example when its busy time fell
        // between two calls of setInputs(). It gets a run that starts and ends at the same moment
        // and is kept for the grace time.
        if (run == live.end())
            live.insert(it.key(), LiveRun{now, now, true});
        else
            run->atLeastOne = true;
    }
    setLive(std::move(live));
}

void TransferFlowMap::noteFailures(const QHash<QString, QUuid> &tokens) {
    QHash<QString, LiveRun> live = live_;
    for (auto it = tokens.constBegin(); it != tokens.constEnd(); ++it) {
        const auto shown = shownFailures_.constFind(it.key());
        if (shown != shownFailures_.constEnd() && *shown == it.value())
            continue;
        shownFailures_.insert(it.key(), it.value());
        // The failed station's run goes at once, without the grace time. If the station is still
        // busy, it gets a new run only when the busy ids next change and updateRuns() looks at it
        // again.
        live.remove(it.key());
    }
    setLive(std::move(live));
}

void TransferFlowMap::setLive(QHash<QString, LiveRun> live) {
    // Equal runs must leave the pending timer alone and raise no signal, so callers can hand over
    // their copy without checking it.
    if (live == live_)
        return;
    live_ = std::move(live);
    emit liveChanged();
    restartGraceTimer();
    noteAnimating();
}

void TransferFlowMap::restartGraceTimer() {
    const quint64 generation = ++graceGeneration_;
    if (!shown_)
        return;
    std::optional<QDateTime> earliest;
    // Only the run that ended first is waited for; open runs are passed over. With ends at 1 s and
    // 3 s the timer is set for 1 s plus graceMs, and removing that run through setLive() sets it
    // for the other.
    for (const LiveRun &run : std::as_const(live_)) {
        if (run.end && (!earliest || *run.end < *earliest))
            earliest = run.end;
    }
    if (!earliest)
        return;
    const qint64 wait = std::max<qint64>(now().msecsTo(*earliest) + graceMs, 0);
    QPointer<TransferFlowMap> self(this);
    services_.delays->after(std::chrono::milliseconds(wait), this, [self, generation] {
        if (self)
            self->graceTimerFired(generation);
    });
}

void TransferFlowMap::graceTimerFired(quint64 generation) {
    if (generation != graceGeneration_)
        return;
    const QDateTime now = this->now();
    QHash<QString, LiveRun> live = live_;
    for (auto it = live.begin(); it != live.end();) {
        if (it->end && it->end->addMSecs(graceMs) <= now)
            it = live.erase(it);
        else
            ++it;
    }
    // setLive() ignores equal runs, so it would not set the timer again.
    if (live == live_) {
        // Woken early (the clock moved back): wait again for the same runs.
        restartGraceTimer();
        return;
    }
    setLive(std::move(live));
}

// The bubble.

void TransferFlowMap::setBubble(std::optional<Bubble> bubble) {
    if (bubble == bubble_)
        return;
    const std::optional<QUuid> tokenBefore = bubble_ ? std::optional<QUuid>(bubble_->token) : std::nullopt;
    bubble_ = std::move(bubble);
    emit bubbleChanged();
    const std::optional<QUuid> tokenAfter = bubble_ ? std::optional<QUuid>(bubble_->token) : std::nullopt;
    // The token stands for one stretch of display time. Marking the bubble as working keeps it, so
    // the countdown runs on; a failure or an offer brings a new one and the time starts afresh.
    if (tokenAfter != tokenBefore)
        restartCountdown();
}

void TransferFlowMap::showStationBubble(const FlowStation &station, const QPointF &hitCenter) {
    Bubble bubble;
    bubble.id = station.id;
    bubble.text = station.detail;
    bubble.status = station.status;
    // 35 is half of stationHitSize: for a node centred at y 197 the bubble hangs from 232, or ends
    // at 162 when it goes above.
    bubble.anchor = QPointF(hitCenter.x(), hitCenter.y() + 35);
    bubble.top = hitCenter.y() - 35;
    bubble.token = QUuid::createUuid();
    toggleBubble(bubble, station.name);
}

void TransferFlowMap::showServerBubble(double width) {
    Bubble bubble;
    bubble.id = serverID;
    bubble.text = server_.detail;
    bubble.status = server_.status;
    bubble.anchor = QPointF(width / 2, MapGeometry::serverBubbleY);
    // With the top at 0 no bubble with a height fits above the node, so by the rule in PlaceBelow
    // one that does not fit below goes against the map's bottom edge.
    bubble.top = 0;
    bubble.token = QUuid::createUuid();
    toggleBubble(bubble, server_.name);
}

void TransferFlowMap::toggleBubble(const Bubble &bubble, const QString &name) {
    // Asking for the open node again closes its bubble and does not call onInfo; another node's
    // bubble replaces the open one directly.
    if (bubble_ && bubble_->id == bubble.id) {
        closeBubble();
        return;
    }
    // closeBubble() leaves the hover flag as it is, and a flag left on would hold the new bubble's
    // countdown.
    setHoveringBubble(false);
    setBubble(bubble);
    if (callbacks_.onInfo)
        callbacks_.onInfo(name);
}

void TransferFlowMap::closeBubble() {
    setBubble(std::nullopt);
}

void TransferFlowMap::setHoveringBubble(bool hovering) {
    if (hovering == hoveringBubble_)
        return;
    hoveringBubble_ = hovering;
    emit hoveringBubbleChanged();
}

void TransferFlowMap::performBubbleAction(const FlowAction &action) {
    if (!bubble_ || bubble_->working || !action.run)
        return;
    Bubble working = *bubble_;
    working.working = true;
    working.message.reset();
    // The outcome belongs to this very bubble: the same node's bubble closed and opened again has a
    // new token and must not receive it.
    const QUuid token = working.token;
    setBubble(working);

    QPointer<TransferFlowMap> self(this);
    // Held by pointer so that copies of the callback share one flag; with a plain bool each copy
    // could answer once.
    auto answered = std::make_shared<bool>(false);
    action.run([self, token, answered](const FlowOutcome &outcome) {
        // An action answers once; a second answer is a fault of the action and is ignored.
        if (*answered)
            return;
        *answered = true;
        if (!self || !self->bubble_ || self->bubble_->token != token)
            return;
        // Starts from the bubble as it is now, so a note survives: when an offered action fails,
        // the message is set and the offers remain available.
        Bubble next = *self->bubble_;
        switch (outcome.kind) {
        case FlowOutcome::Kind::failed:
            next.working = false;
            next.message = outcome.text;
            next.token = QUuid::createUuid();
            self->setBubble(next);
            break;
        case FlowOutcome::Kind::offer:
            // Stored before the note, because bubbleOffered() returns this list as soon as the
            // note is set.
            self->offered_ = outcome.actions;
            emit self->offeredChanged();
            next.working = false;
            next.note = outcome.note;
            next.token = QUuid::createUuid();
            self->setBubble(next);
            break;
        case FlowOutcome::Kind::done:
            self->closeBubble();
            break;
        }
    });
}

std::optional<FlowAction> TransferFlowMap::bubbleAction() const {
    // A note means an offer is open, so the node's ordinary action gives way to bubbleOffered().
    if (!bubble_ || bubble_->note || !callbacks_.action)
        return std::nullopt;
    return callbacks_.action(bubble_->id);
}

QList<FlowAction> TransferFlowMap::bubbleOffered() const {
    if (!bubble_ || !bubble_->note)
        return {};
    return offered_;
}

// An empty text gets 4 s and 40 characters give 6 s; from 120 characters on it stays at 10 s.
double TransferFlowMap::bubbleSeconds(int characters) {
    return std::min(10.0, 4.0 + 0.05 * characters);
}

void TransferFlowMap::restartCountdown() {
    const quint64 generation = ++countdownGeneration_;
    if (!shown_ || !bubble_)
        return;
    const double remaining = bubbleSeconds(LabelFitting::characterCount(bubble_->text));
    const QUuid token = bubble_->token;
    QPointer<TransferFlowMap> self(this);
    services_.delays->after(std::chrono::milliseconds(countdownStepMs), this,
                            [self, generation, token, remaining] {
                                if (self)
                                    self->countdownStep(generation, token, remaining);
                            });
}

void TransferFlowMap::countdownStep(quint64 generation, QUuid token, double remaining) {
    if (generation != countdownGeneration_)
        return;
    if (hoveringBubble_) {
        // Resting on the bubble holds the time where it is.
    } else if (!bubble_) {
        remaining -= 0.2;
    } else if (bubble_->note) {
        // An offer waits for the person.
    } else {
        remaining -= 0.2;
    }
    // The next step is set even while the time is held, so the countdown resumes by itself once
    // hovering ends. A 6 s bubble takes about 30 steps of 0.2 s.
    if (remaining > 0) {
        QPointer<TransferFlowMap> self(this);
        services_.delays->after(std::chrono::milliseconds(countdownStepMs), this,
                                [self, generation, token, remaining] {
                                    if (self)
                                        self->countdownStep(generation, token, remaining);
                                });
        return;
    }
    if (bubble_ && bubble_->token == token)
        closeBubble();
}

// The frame.

bool TransferFlowMap::isPulsing() const {
    if (reduceMotion_)
        return false;
    return std::any_of(stations_.cbegin(), stations_.cend(), [](const FlowStation &s) { return s.busy; });
}

bool TransferFlowMap::isAnimating() const {
    // Ended runs keep the map animating until their grace time is over, even when no station is
    // busy.
    return shown_ && (isPulsing() || !live_.isEmpty());
}

void TransferFlowMap::noteAnimating() {
    const bool animating = isAnimating();
    if (animating == animating_)
        return;
    animating_ = animating;
    emit animatingChanged(animating);
}

QDateTime TransferFlowMap::now() const {
    return services_.clock ? services_.clock->now() : QDateTime::currentDateTimeUtc();
}

FlowScene TransferFlowMap::scene(const QDateTime &at) const {
    return scene(at, isPulsing());
}

FlowScene TransferFlowMap::scene(const QDateTime &at, bool pulsing) const {
    FlowScene scene;
    scene.style = style_;
    scene.server = server_;
    scene.stations = stations_;
    if (!reduceMotion_) {
        for (auto it = live_.constBegin(); it != live_.constEnd(); ++it) {
            FlowScene::LiveClock clock;
            // Both times are seconds from the run's start, not clock times. A run from 10.0 s to
            // 12.5 s read at 14.0 s has elapsed 4.0 and end 2.5; elapsed goes on growing after the
            // end.
            clock.elapsed = double(it->start.msecsTo(at)) / 1000.0;
            if (it->end)
                clock.end = double(it->start.msecsTo(*it->end)) / 1000.0;
            clock.atLeastOne = it->atLeastOne;
            scene.live.insert(it.key(), clock);
        }
    }
    scene.pulse = pulsing && !reduceMotion_ ? FlowScene::pulseAt(at) : 0;
    return scene;
}

double TransferFlowMap::sceneHeight(int count, std::optional<int> split) {
    int rows = 0;
    // Each group is rounded up to rows of four on its own, as the senders start a new row. Six
    // stations split at 5 take 2 + 1 = 3 rows, a height of 197 + 46 + 180 = 423; unsplit they take
    // 2 rows, 333. No stations count as one row, 243.
    if (split && *split > 0 && *split < count)
        rows = (*split + 3) / 4 + (count - *split + 3) / 4;
    else
        rows = (std::max(count, 1) + 3) / 4;
    return MapGeometry::firstRowY + 46 + MapGeometry::rowSpacing * (rows - 1);
}

double TransferFlowMap::sceneHeight() const {
    return sceneHeight(int(stations_.size()), MapGeometry::senderSplit(stations_));
}

// Texts.

QString TransferFlowMap::explanation() const {
    const QSet<FlowStation::Way> ways = MapGeometry::presentWays(stations_);
    const bool sends = ways.contains(FlowStation::Way::sends);
    // A mix of both ways is answered first and for every style, because the texts below speak of a
    // single way. No stations at all count as collected.
    if (sends && ways.contains(FlowStation::Way::collected))
        return QStringLiteral(
            "The Backup Station fetches from its sources; the remote stations send theirs in.");
    if (style_ == Style::pulley) {
        if (sends)
            return QStringLiteral(
                "Each remote station runs Kestrune and throws its files to the Backup Station.");
        return QStringLiteral("The Backup Station reaches out and reels each file in. Nothing has to run on "
                              "the remote stations.");
    }
    if (sends)
        return QStringLiteral("Files travel from each station to the Backup Station. Each station runs "
                              "Kestrune and sends them.");
    return QStringLiteral(
        "Files travel from each source to the Backup Station. The Backup Station fetches them; "
        "nothing has to run on the sources.");
}

// Gives an empty text for 0 or less, "+1 more station not drawn" for 1 and "+3 more stations not
// drawn" for 3.
QString TransferFlowMap::overflowText(int n) {
    if (n < 1)
        return {};
    return QStringLiteral("+%1 more station%2 not drawn")
        .arg(QString::number(n), n == 1 ? QString() : QStringLiteral("s"));
}
