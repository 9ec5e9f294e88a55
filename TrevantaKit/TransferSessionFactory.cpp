/*
 * Turns a site into the session object that speaks its protocol.
 */
#include "TrevantaKit/TransferSessionFactory.h"

#include "TrevantaKit/Backends/FTPSession.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/TransferError.h"

namespace TrevantaKit::TransferSessionFactory {

std::shared_ptr<TransferSession> make(const TransferSite &site) {
    // Refused before a backend is made: a blank host or username, or a port outside 1 to 65535,
    // throws here.
    if (!site.validated())
        throw TransferError::invalidSite(QStringLiteral("host and username are required"));
    if (site.transferProtocol == TransferProtocolKind::ftp)
        return std::make_shared<FTPSession>(site);
    return std::make_shared<SFTPSession>(site);
}

} // namespace TrevantaKit::TransferSessionFactory
