#pragma once

#include <QString>

#include <chrono>

// Why a probe was or was not answered.
struct PortKnock {
    // refused: the computer said no one listens there; unreachable: no way to it (no route, the
    // network down); nameNotFound: the name has no address.
    enum class Outcome { answered, refused, timedOut, notAllowed, unreachable, nameNotFound };
    Outcome outcome = Outcome::refused;
    // The system's description of the failure; empty when answered.
    QString reason;
};

class PortProbe {
public:
    virtual ~PortProbe() = default;
    // Blocks for at most the time limit; true when a TCP connection was accepted.
    virtual bool probe(const QString &host, quint16 port, std::chrono::milliseconds timeLimit) = 0;
    // The same probe with the reason of a failure. This default knows only what probe() says;
    // an implementation that sees the socket's error should say more.
    virtual PortKnock knock(const QString &host, quint16 port, std::chrono::milliseconds timeLimit) {
        const auto started = std::chrono::steady_clock::now();
        if (probe(host, port, timeLimit))
            return {PortKnock::Outcome::answered, {}};
        if (std::chrono::steady_clock::now() - started >= timeLimit)
            return {PortKnock::Outcome::timedOut, QStringLiteral("timed out")};
        return {PortKnock::Outcome::refused, QStringLiteral("no answer")};
    }
};
