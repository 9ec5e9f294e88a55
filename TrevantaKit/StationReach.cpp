/*
 * Walks one station's addresses until one of them answers, within the time of one step. turn()
 * resolves the name, or reuses the list resolved before, and hands back a Turn with the addresses
 * in the order to try. tryInTurn() then alternates next(), which gives an address and its share of
 * the time, with record(), which moves on, and result() sums up the walk. record() reports back
 * through two callbacks to remember(), whose notes under lock_ set the order for later steps. A
 * Turn has no lock of its own.
 */
#include "TrevantaKit/StationReach.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <QMutexLocker>

#include <algorithm>

namespace TrevantaKit {

namespace {

const QString kStationReachCategory = QStringLiteral("reach");

using TurnClock = std::chrono::steady_clock;

// A deadline that has passed gives zero, not a negative time. The cast cuts off fractions, so less
// than one millisecond left also reads as zero.
std::chrono::milliseconds leftUntil(TurnClock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TurnClock::now()));
}

QString addressAndPort(const QString &address, quint16 port) {
    return StationAddresses::bracketed(address) + QLatin1Char(':') + QString::number(port);
}

} // namespace

StationReach::Turn::Turn(QString name, quint16 port, const StationAddresses::Lookup &lookup,
                         const Limits &limits, std::chrono::steady_clock::time_point started)
    : name_(std::move(name)), port_(port), addresses_(lookup.addresses), lookupFailure_(lookup.failure),
      deadline_(started + limits.step), perAddress_(limits.perAddress) {
    // Without addresses the walk is over before it starts: next() gives nothing and result()
    // passes on the lookup's failure.
    if (addresses_.isEmpty()) {
        finished_ = true;
        lookupTimedOut_ = leftUntil(deadline_).count() == 0;
    }
}

// Does not move on by itself: until record() is called it gives the same address again, with a
// share worked out from the time left by then.
std::optional<StationReach::Turn::Next> StationReach::Turn::next() {
    if (finished_ || index_ >= addresses_.size())
        return std::nullopt;
    // At least 1 after the check above, so the division below has no zero divisor.
    const qsizetype remaining = addresses_.size() - index_;
    const std::chrono::milliseconds left = leftUntil(deadline_);
    // Every address is tried, the ones after the time is up with the least time there is: one that
    // refuses at once still says so.
    std::chrono::milliseconds share(std::max<qint64>(1, left.count() / remaining));
    // With 12000 ms left for two addresses the even share is 6000; a perAddress of 5000 cuts the
    // first to 5000, and if it uses all of that the last one gets the remaining 7000.
    const bool more = remaining > 1;
    // Only while others wait: the last one has all that is left.
    if (more && perAddress_)
        share = std::min(share, *perAddress_);
    return Next{addresses_.at(index_), share};
}

void StationReach::Turn::record(const Try &outcome) {
    if (finished_ || index_ >= addresses_.size())
        return;
    const QString address = addresses_.at(index_);
    // Moves on before the outcome is looked at, so result() counts this address as tried however
    // it ended, and index_ below already points at the next one.
    ++index_;
    switch (outcome.outcome) {
    case Try::Outcome::answered:
        finished_ = true;
        answered_ = address;
        if (onAnswered_)
            onAnswered_(address);
        return;
    // Neither callback is called and no failure text is kept, so later steps order this address as
    // if it had not been tried.
    case Try::Outcome::ended:
        finished_ = true;
        allTimedOut_ = allTimedOut_ && outcome.timedOut;
        return;
    case Try::Outcome::unreachable:
        break;
    }
    // Starts out true and is and-ed with each outcome: a single failure for another reason than
    // time makes it false for the rest of the walk.
    allTimedOut_ = allTimedOut_ && outcome.timedOut;
    if (onUnreachable_)
        onUnreachable_(address);
    const QString failure = addressAndPort(address, port_) + QStringLiteral(" — ") + outcome.reason;
    failures_ << failure;
    // Each failed address is named, also when a later one gets through.
    const bool literal = addresses_.size() == 1 && address == name_;
    // A station given by its address alone is not named twice: the line reads "couldn't reach
    // address:port — reason" instead of "couldn't reach name at address:port — reason". The texts
    // are escaped for the log only; failures_ keeps them as they are.
    QString line = QStringLiteral("couldn't reach ") +
                   (literal ? QString() : LogEscape::escaped(name_) + QStringLiteral(" at ")) +
                   LogEscape::escaped(failure);
    if (index_ < addresses_.size())
        line += QStringLiteral(" — trying ") + LogEscape::escaped(addresses_.at(index_)) +
                QStringLiteral(" next");
    Log::shared().info(kStationReachCategory, line);
}

StationReach::Result StationReach::Turn::result() const {
    Result result;
    result.tried = int(std::min(index_, addresses_.size()));
    if (!answered_.isEmpty()) {
        result.address = answered_;
        return result;
    }
    if (addresses_.isEmpty()) {
        result.failure = lookupFailure_;
        result.timedOut = lookupTimedOut_;
        return result;
    }
    // The flag starts out true, so a turn that has tried nothing yet must be ruled out by the
    // count.
    result.timedOut = allTimedOut_ && result.tried > 0;
    // Addresses were there but none was recorded as unreachable, for instance when the step ended
    // at the first one.
    if (failures_.isEmpty()) {
        result.failure = QStringLiteral("couldn't reach ") + name_;
        return result;
    }
    const bool literal = addresses_.size() == 1 && addresses_.first() == name_;
    if (literal)
        result.failure = QStringLiteral("couldn't reach ") + failures_.first();
    else if (failures_.size() == 1)
        result.failure =
            QStringLiteral("couldn't reach ") + name_ + QStringLiteral(" at ") + failures_.first();
    else
        result.failure = QStringLiteral("couldn't reach ") + name_ +
                         QStringLiteral(" at any of its addresses: ") + failures_.join(QStringLiteral("; "));
    return result;
}

StationReach::StationReach(QString name, quint16 port, std::shared_ptr<StationAddresses> addresses)
    : name_(std::move(name)), port_(port), addresses_(std::move(addresses)) {}

StationAddresses::Lookup StationReach::lookup(std::chrono::milliseconds timeLimit) {
    QStringList known;
    QString answered;
    QStringList unreachable;
    // Reads the shared fields, so lock_ must be held. The copies let the ordering below run
    // without it.
    const auto take = [&] {
        known = *resolved_;
        answered = answered_;
        unreachable = unreachable_;
    };
    {
        QMutexLocker locked(&lock_);
        if (resolved_)
            take();
    }
    if (known.isEmpty()) {
        // Resolved without the lock: a step on another thread may resolve at the same time, and
        // the first answer is kept.
        const std::shared_ptr<StationAddresses> addresses =
            addresses_ ? addresses_ : StationAddresses::shared();
        const StationAddresses::Lookup found = addresses->addresses(name_, timeLimit);
        // A failed lookup is not stored, so the next step resolves the name again. It also means
        // that resolved_ never holds an empty list, and an empty `known` above means not resolved
        // yet.
        if (found.addresses.isEmpty())
            return found;
        QMutexLocker locked(&lock_);
        if (!resolved_)
            resolved_ = found.addresses;
        // Read again even if this thread did the resolving, as another one may have stored its
        // list and recorded an answer meanwhile.
        take();
    }
    // The one that answered first, then the untried in the resolver's order, then the silent ones.
    QStringList ordered;
    if (!answered.isEmpty() && known.contains(answered))
        ordered << answered;
    // With A, B, C resolved, C having answered and A silent, the order becomes C, B, A.
    for (const QString &address : std::as_const(known)) {
        if (address != answered && !unreachable.contains(address))
            ordered << address;
    }
    for (const QString &address : std::as_const(known)) {
        if (address != answered && unreachable.contains(address))
            ordered << address;
    }
    return {ordered, {}};
}

// A failure leaves answered_ alone, so an address that answered once keeps its first place until
// another one answers.
void StationReach::remember(const QString &address, bool answered) {
    QMutexLocker locked(&lock_);
    if (answered) {
        answered_ = address;
        unreachable_.removeAll(address);
    } else if (!unreachable_.contains(address)) {
        unreachable_ << address;
    }
}

StationReach::Turn StationReach::turn(const Limits &limits) {
    // Taken before the lookup, so that a slow resolution shortens the time for the addresses
    // instead of lengthening the step.
    const auto started = TurnClock::now();
    Turn turn(name_, port_, lookup(std::min(limits.lookup, limits.step)), limits, started);
    turn.onAnswered_ = [this](const QString &address) { remember(address, true); };
    turn.onUnreachable_ = [this](const QString &address) { remember(address, false); };
    return turn;
}

// Only a turn made by turn() has the callbacks set; one built directly from a list works the same
// but leaves nothing remembered.
StationReach::Result StationReach::tryInTurn(Turn &turn, const Attempt &attempt) {
    // Bounded by the number of addresses: each pass records one.
    for (qsizetype pass = 0; pass <= turn.addresses().size(); ++pass) {
        const std::optional<Turn::Next> next = turn.next();
        if (!next)
            break;
        turn.record(attempt(next->address, next->share));
    }
    return turn.result();
}

StationReach::Result StationReach::tryInTurn(const Limits &limits, const Attempt &attempt) {
    Turn walk = turn(limits);
    return tryInTurn(walk, attempt);
}

StationAddresses::Connection StationReach::connect(std::chrono::milliseconds timeLimit) {
    Turn walk = turn({timeLimit, timeLimit, addressWait});
    return connect(walk);
}

StationAddresses::Connection StationReach::connect(Turn &turn) {
    StationAddresses::Connection connection;
    const quint16 port = turn.port_;
    const Result result = tryInTurn(turn, [&](const QString &address, std::chrono::milliseconds share) {
        StationAddresses::Connection one = StationAddresses::connectTo(address, port, share);
        if (one.fd < 0)
            return Try{Try::Outcome::unreachable, one.failure, one.timedOut};
        connection = one;
        // A default Try means answered, which ends the walk with this connection kept.
        return Try{};
    });
    // The single attempts' failures were dropped on the way; the caller gets the summary of the
    // whole walk.
    if (!result.reached()) {
        connection.failure = result.failure;
        connection.timedOut = result.timedOut;
    }
    return connection;
}

QString StationReach::firstAddress(std::chrono::milliseconds lookupLimit) {
    const StationAddresses::Lookup found = lookup(lookupLimit);
    return found.addresses.isEmpty() ? name_ : found.addresses.first();
}

} // namespace TrevantaKit
