/*
 * Tries one blocking TCP connect and sorts the result into an outcome with a reason text; the
 * yes-or-no form runs the same attempt and keeps only whether it was answered.
 */
#include "Platform/TcpPortProbe.h"

#include <QTcpSocket>

#include <algorithm>

bool TcpPortProbe::probe(const QString &host, quint16 port, std::chrono::milliseconds timeLimit) {
    return knock(host, port, timeLimit).outcome == PortKnock::Outcome::answered;
}

PortKnock TcpPortProbe::knock(const QString &host, quint16 port, std::chrono::milliseconds timeLimit) {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    // The blocking wait serves the worker threads that knock; it covers the name lookup too.
    const int limit = int(std::clamp<qint64>(timeLimit.count(), 0, 600'000));
    // The limit is held between 0 and 600,000 ms; a negative one would make Qt wait without end.
    if (socket.waitForConnected(limit)) {
        socket.abort();
        return {PortKnock::Outcome::answered, {}};
    }
    // Error and text are taken before the socket is closed, so they describe the failed connect.
    const QAbstractSocket::SocketError error = socket.error();
    const QString reason = socket.errorString();
    socket.abort();
    switch (error) {
    case QAbstractSocket::SocketTimeoutError:
        return {PortKnock::Outcome::timedOut, QStringLiteral("timed out")};
    case QAbstractSocket::SocketAccessError:
        return {PortKnock::Outcome::notAllowed, reason};
    case QAbstractSocket::HostNotFoundError:
        return {PortKnock::Outcome::nameNotFound, reason};
    case QAbstractSocket::NetworkError:
        return {PortKnock::Outcome::unreachable, reason};
    // Errors without a case of their own also count as refused.
    default:
        return {PortKnock::Outcome::refused, reason};
    }
}
