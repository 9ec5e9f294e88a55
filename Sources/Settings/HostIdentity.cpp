/*
 * Decides whether a host text means this machine by cleaning it up and then trying the localhost
 * names, a numeric address and the machine's own host name, in that order. The caller passes in
 * the source of names and addresses. One such source is also kept for the whole process behind a
 * mutex and can be replaced at run time.
 */
#include "Settings/HostIdentity.h"

#include "Platform/HostNames.h"
#include "Platform/LinuxHostNames.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex sharedMutex;
std::shared_ptr<HostNames> sharedNames;

// "[::1]" and "host." name the same host as "::1" and "host".
QString normalizedHost(const QString &host) {
    QString h = host.trimmed().toLower();
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    while (h.endsWith(QLatin1Char('.')))
        h.chop(1);
    return h;
}

} // namespace

namespace HostIdentity {

bool isThisMachine(const QString &host, const HostNames &names) {
    const QString h = normalizedHost(host);
    if (h.isEmpty())
        return false;
    if (h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost")))
        return true;

    QHostAddress address;
    // A numeric address is settled inside this block and never reaches the name comparison below.
    if (address.setAddress(h)) {
        if (address.isLoopback())
            return true;
        bool convertible = false;
        const quint32 v4 = address.toIPv4Address(&convertible);
        for (const QHostAddress &own : names.localAddresses()) {
            if (own.isEqual(address, QHostAddress::TolerantConversion))
                return true;
            if (convertible && own.protocol() == QHostAddress::IPv4Protocol && own.toIPv4Address() == v4)
                return true;
        }
        return false;
    }

    const auto localName = names.localHostName();
    if (!localName || localName->isEmpty())
        return false;
    const QString name = localName->toLower();
    // With the local name "Studio", both "studio" and "studio.local" match, while "studio.example"
    // does not.
    return h == name || h == name + QLatin1String(".local");
}

void setShared(std::shared_ptr<HostNames> names) {
    QMutexLocker lock(&sharedMutex);
    sharedNames = std::move(names);
}

// The returned pointer shares ownership, so a caller can go on using its object after setShared
// installs another.
std::shared_ptr<HostNames> shared() {
    QMutexLocker lock(&sharedMutex);
    if (!sharedNames)
        sharedNames = std::make_shared<LinuxHostNames>();
    return sharedNames;
}

} // namespace HostIdentity
