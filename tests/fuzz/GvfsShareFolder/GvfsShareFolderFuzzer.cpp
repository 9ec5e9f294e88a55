// Names of GVfs share folders, which anybody who can make a folder can choose: whatever a name is
// read as, the address made of it names the same server, share and port to every reader, so that a
// remount or a stored source never goes to a server the folder did not name.
#include "FuzzCheck.h"

#include "Platform/GvfsShareFolder.h"
#include "Platform/ShareURL.h"

#include <QHostAddress>
#include <QUrl>

namespace {
constexpr quint16 kDefaultSMBPort = 445;

QString unbracketed(const QString &server) {
    if (server.startsWith(QLatin1Char('[')) && server.endsWith(QLatin1Char(']')))
        return server.mid(1, server.size() - 2);
    return server;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString name = QString::fromUtf8(FuzzCheck::bytes(data, size));
    (void)GvfsShareFolder::onPath(QStringLiteral("/run/user/1000/gvfs/") + name,
                                  QStringLiteral("/run/user/1000/gvfs"));
    const std::optional<GvfsShareFolder::Share> share = GvfsShareFolder::parse(name);
    if (!share)
        return 0;
    FuzzCheck::require(GvfsShareFolder::isHostName(share->server), "the server read is a host name");
    const QString address = GvfsShareFolder::url(*share);
    const QString server = unbracketed(share->server);
    const bool numeric = !QHostAddress(server).isNull();

    // Read back as this application reads share addresses.
    FuzzCheck::require(ShareURL::decodedHost(address) == server, "the address names the server read");
    const std::optional<QString> port = ShareURL::portText(address);
    if (share->port == 0 || share->port == kDefaultSMBPort)
        FuzzCheck::require(!port, "the default port is left out");
    else
        FuzzCheck::require(port == QString::number(share->port), "the address names the port read");

    // Read back as a URL parser reads it.
    const QUrl url(address, QUrl::StrictMode);
    FuzzCheck::require(url.isValid(), "the address is a valid URL");
    if (numeric)
        FuzzCheck::require(QHostAddress(url.host()) == QHostAddress(server), "a URL reader sees the address");
    else
        FuzzCheck::require(url.host(QUrl::FullyEncoded).compare(server, Qt::CaseInsensitive) == 0,
                           "a URL reader sees the server");
    const int expectedPort = share->port == 0 || share->port == kDefaultSMBPort ? -1 : int(share->port);
    FuzzCheck::require(url.port() == expectedPort, "a URL reader sees the port");
    FuzzCheck::require(url.path(QUrl::FullyDecoded) == QLatin1Char('/') + share->share,
                       "a URL reader sees the share");
    FuzzCheck::require(
        url.userName(QUrl::FullyDecoded) ==
            (share->user.isEmpty()
                 ? QString()
                 : (share->domain.isEmpty() ? QString() : share->domain + QLatin1Char(';')) + share->user),
        "a URL reader sees the login name");
    return 0;
}
