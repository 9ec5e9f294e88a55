#pragma once

#include "Platform/PortProbe.h"

// Knocks with a plain TCP connect (QTcpSocket), closed again at once.
class TcpPortProbe : public PortProbe {
public:
    bool probe(const QString &host, quint16 port, std::chrono::milliseconds timeLimit) override;
    PortKnock knock(const QString &host, quint16 port, std::chrono::milliseconds timeLimit) override;
};
