#pragma once

#include "TrevantaKit/StationAddresses.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace TrevantaKit {

// One station's addresses for the length of one send or run. Its name is resolved once, at the first
// step that needs it; each step then lets its own connection (ssh's, rsync's or the SFTP library's
// socket) try the addresses in turn, and the address that answered goes first for every later step,
// so that an address that never answers costs its wait once, not at every step. No connection is
// opened here beside the step's own: a busy sshd counts every one against its start-up limit.
// Shared by the steps of a send or run on whatever threads they run; one lock.
class StationReach {
public:
    // What one step may spend.
    struct Limits {
        // The name's resolution (only the first step resolves).
        std::chrono::milliseconds lookup{5000};
        // The whole step, resolution included; each address gets an even share of what is left, the
        // last one all of it.
        std::chrono::milliseconds step{5000};
        // The most an address gets while others are still to be tried.
        std::optional<std::chrono::milliseconds> perAddress;
    };
    // How one step's connection at one address ended.
    struct Try {
        enum class Outcome {
            // Something at the address answered: the step goes on (or fails) there.
            answered,
            // Nothing answered there; the next address is tried.
            unreachable,
            // The step ended at this address without an answer (stopped, out of time): no other address
            // is tried, and the address is not counted as answering.
            ended,
        };
        Outcome outcome = Outcome::answered;
        // Why nothing answered (unreachable).
        QString reason;
        bool timedOut = false;
    };
    // How a step's turn through the addresses ended.
    struct Result {
        // The address that answered; empty when none did.
        QString address;
        // Why none did: every address tried with its reason, or why there were none.
        QString failure;
        // Every address that was tried ran out of time (or the resolution did).
        bool timedOut = false;
        // How many addresses were tried.
        int tried = 0;
        bool reached() const { return !address.isEmpty(); }
    };

    // One step's walk through the addresses: the next one to try with its share of the time, then
    // what came of it. Failed addresses are logged as they fail, also when a later one gets through.
    class Turn {
    public:
        // Addresses looked up already, from the moment the step started (the lookup's time is the
        // step's too).
        Turn(QString name, quint16 port, const StationAddresses::Lookup &lookup, const Limits &limits,
             std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now());

        struct Next {
            QString address;
            // This address's share of the step's time.
            std::chrono::milliseconds share{0};
        };
        // The next address to try, or nothing when every one has been tried, one answered, the step
        // ended or its time is up.
        std::optional<Next> next();
        // What came of the address next() gave last.
        void record(const Try &outcome);
        Result result() const;
        // The addresses of this step, in the order they are tried.
        const QStringList &addresses() const { return addresses_; }

    private:
        friend class StationReach;

        QString name_;
        quint16 port_ = 0;
        QStringList addresses_;
        QString lookupFailure_;
        bool lookupTimedOut_ = false;
        std::chrono::steady_clock::time_point deadline_;
        std::optional<std::chrono::milliseconds> perAddress_;
        qsizetype index_ = 0;
        bool finished_ = false;
        QString answered_;
        QStringList failures_;
        bool allTimedOut_ = true;
        // Told the address that answered, and each that did not.
        std::function<void(const QString &)> onAnswered_;
        std::function<void(const QString &)> onUnreachable_;
    };

    using Attempt = std::function<Try(const QString &address, std::chrono::milliseconds share)>;

    // The most one address gets while others wait (ssh's own ConnectTimeout, which ssh gives each
    // address of a name).
    static constexpr std::chrono::milliseconds addressWait{5000};

    // Without addresses given, the program's one StationAddresses (at the time of the first lookup).
    StationReach(QString name, quint16 port, std::shared_ptr<StationAddresses> addresses = nullptr);

    const QString &name() const { return name_; }
    quint16 port() const { return port_; }

    // A step's turn: the name resolved now unless a step before resolved it, the address that
    // answered last first and the ones that did not answer last. Its outcome is remembered for the
    // steps after it; the turn must not outlive this object.
    Turn turn(const Limits &limits);
    // Tries the attempt at each address in turn within the limits.
    Result tryInTurn(const Limits &limits, const Attempt &attempt);
    // A TCP connection for the SFTP library (SSH_OPTIONS_FD), to the first address that takes one;
    // an address gets at most `addressWait` while others wait.
    StationAddresses::Connection connect(std::chrono::milliseconds timeLimit);
    // Where a step that connects through something else (a shared ssh connection) says it goes: the
    // address to try first, without any connection; the name when it has none.
    QString firstAddress(std::chrono::milliseconds lookupLimit);

    // The steps of one turn, for a list of addresses with nothing remembered.
    static Result tryInTurn(Turn &turn, const Attempt &attempt);
    // A TCP connection to the first of the turn's addresses that takes one.
    static StationAddresses::Connection connect(Turn &turn);

private:
    // The addresses in the order to try them; resolved only when no step has yet.
    StationAddresses::Lookup lookup(std::chrono::milliseconds timeLimit);
    void remember(const QString &address, bool answered);

    QString name_;
    quint16 port_;
    std::shared_ptr<StationAddresses> addresses_;
    mutable QMutex lock_;
    std::optional<QStringList> resolved_;
    QString answered_;
    // Addresses that did not answer a step and have not answered since.
    QStringList unreachable_;
};

} // namespace TrevantaKit
