#include "SSH/StationLogin.h"

#include "TrevantaKit/ServerDiscovery.h"

using TrevantaKit::DiscoveredServer;

std::optional<DiscoveredServer> StationLogin::selectedServer(const TrevantaKit::ServerDiscovery &discovery,
                                                             const std::optional<QString> &selection) {
    if (!selection)
        return std::nullopt;
    for (const DiscoveredServer &server : discovery.servers()) {
        if (server.id == *selection)
            return server;
    }
    return std::nullopt;
}

QString StationLogin::notListedAdvice() {
    // A stock Debian runs Avahi but announces no SSH server, so nothing is listed until the other
    // computer does both. The command's own line break (a shell continuation) falls between its two
    // paths: a sheet's width would otherwise break it after some '/', inside a path.
    return QStringLiteral("\n\nNot listed? On the other computer, its SSH server must run (sudo systemctl "
                          "enable --now ssh) "
                          "and be announced on the network, by this one command:\n") +
           announceCommand();
}

QString StationLogin::noDaemonAdvice() {
    // The list looks again by itself, so starting the daemon is all it takes.
    return QStringLiteral("\n\nStart it with this command; the list fills by itself once it runs:\n") +
           startDaemonCommand();
}

QString StationLogin::startDaemonCommand() {
    return QStringLiteral("sudo systemctl enable --now avahi-daemon");
}

QString StationLogin::announceCommand() {
    return QStringLiteral("sudo cp /usr/share/doc/avahi-daemon/examples/ssh.service \\\n"
                          "    /etc/avahi/services/");
}

QString StationLogin::emptyListText(const TrevantaKit::ServerDiscovery &discovery) {
    if (!discovery.servers().isEmpty())
        return QString();
    return discovery.isLocalNetworkDenied()
               ? QStringLiteral("Network discovery (Avahi) isn't running on this computer.") +
                     noDaemonAdvice()
               : QStringLiteral("Looking for computers with an SSH server on…") + notListedAdvice();
}

QString StationLogin::trimmed(const QString &text) {
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

std::optional<qint64> StationLogin::loginPort(const std::optional<int> &serverPort) {
    if (!serverPort || *serverPort == 22)
        return std::nullopt;
    return qint64(*serverPort);
}

SSHTarget StationLogin::loginTarget(const DiscoveredServer &server, const QString &user) {
    SSHTarget target;
    target.user = trimmed(user);
    target.host = server.connectHost();
    target.port = loginPort(server.port);
    target.displayName = server.id;
    target.remotePath = QString();
    return target;
}
