#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PortProbe;
struct PortKnock;
class ServiceResolver;

namespace TrevantaKit {

// Turns another computer's stored name into addresses at the moment of use, and reaches it there.
// Every connection to another computer (folder checks, runs, sheets, pairing, sends, check-ins, link
// tests) asks this one component, so that all of them find a station the same way: a name the
// discovery daemon announces (".local") is resolved through it, since the system's resolver knows
// no multicast DNS on a stock system; any other name through the system resolver; an address
// literal stands for itself. What is stored is always the name: addresses change with DHCP, a
// network port or a router, and a link-local one means something on one interface only.
class StationAddresses {
public:
    struct Lookup {
        // In the order to try them; empty when the name has none.
        QStringList addresses;
        // Why there are none; empty when there are some.
        QString failure;
    };
    // A TCP connection to the first address that took one, or why none did.
    struct Connection {
        // Owned by the caller (-1 when none).
        int fd = -1;
        QString address;
        QString failure;
        bool timedOut = false;
    };

    // What the system resolver answered for one name: getaddrinfo's result code and the numeric
    // addresses in its order.
    struct SystemAnswer {
        int result = 0;
        QStringList addresses;
    };
    // Asks the system resolver for a name's addresses. It may block for as long as the name service
    // takes: it runs on a thread of its own, and the step that asked gives up on it at its limit.
    using SystemResolver = std::function<SystemAnswer(const QString &name)>;

    // Without a discovery resolver, ".local" names go to the system resolver as well; without a
    // system resolver, getaddrinfo.
    explicit StationAddresses(std::shared_ptr<ServiceResolver> discoveryResolver = nullptr,
                              SystemResolver systemResolver = {});
    virtual ~StationAddresses() = default;

    // The one instance the program uses; set at launch (and by tests). Before that, one that knows
    // only the system resolver.
    static std::shared_ptr<StationAddresses> shared();
    static void setShared(std::shared_ptr<StationAddresses> addresses);

    virtual Lookup addresses(const QString &name, std::chrono::milliseconds timeLimit) const;
    // Resolves the name and connects to each address in turn within the time limit, an address at most
    // StationReach::addressWait while others wait; the error of every failed address is in the
    // failure text when all failed.
    virtual Connection connect(const QString &name, quint16 port, std::chrono::milliseconds timeLimit) const;
    // A TCP connection to one numeric address within the time limit, or why none was made.
    static Connection connectTo(const QString &address, quint16 port, std::chrono::milliseconds timeLimit);
    // The probe's knock at each address in turn; answered when one answered.
    PortKnock knock(const QString &name, quint16 port, std::chrono::milliseconds timeLimit,
                    PortProbe &probe) const;

    static bool isAddressLiteral(const QString &name);
    static bool isDiscoveryName(const QString &name);
    // The one spelling of a name under which every tool writes and reads its host key: without the
    // root's trailing dot, in lower case. The SFTP library gets it as its host.
    static QString hostKeyName(const QString &name);
    // The name under which the station's host key is recorded: hostKeyName and, off port 22,
    // "[name]:port" as ssh writes it. Given to ssh and rsync as HostKeyAlias; ssh takes an alias as
    // it is, without adding the port.
    static QString hostKeyAlias(const QString &name, std::optional<qint64> port);
    // A socket handed to the SFTP library by SSH_OPTIONS_FD stays open when the library frees its
    // session: its identity is taken before the session goes, and it is closed after, unless the
    // number has meanwhile come to mean another file.
    struct SocketIdentity {
        int fd = -1;
        quint64 device = 0;
        quint64 inode = 0;
    };
    static SocketIdentity identify(int fd);
    static void closeIfStillOpen(const SocketIdentity &socket);
    // The address as ssh's and rsync's host argument: "[…]" around an IPv6 one where asked.
    static QString bracketed(const QString &address);

private:
    Lookup systemAddresses(const QString &name, std::chrono::milliseconds timeLimit) const;

    std::shared_ptr<ServiceResolver> discoveryResolver_;
    SystemResolver systemResolver_;
};

} // namespace TrevantaKit
