#pragma once

#include <QString>

#include <chrono>

class PortProbe {
public:
    virtual ~PortProbe() = default;
    // Blocks for at most the time limit; true when a TCP connection was accepted.
    virtual bool probe(const QString &host, quint16 port, std::chrono::milliseconds timeLimit) = 0;
};
