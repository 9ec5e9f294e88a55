/*
 * Answers each working call on an FTP site with the same exception, thrown by decline() before any
 * argument is looked at, so no file or connection is touched. The constructor only keeps the site
 * for site() to return.
 */
#include "TrevantaKit/Backends/FTPSession.h"

#include "TrevantaKit/TransferError.h"

namespace TrevantaKit {

FTPSession::FTPSession(const TransferSite &site) : site_(site) {}

void FTPSession::decline() const {
    throw TransferError::protocolNotImplemented(TransferProtocolKind::ftp);
}

void FTPSession::connect(const std::optional<QString> &) {
    decline();
}
// No return statement is needed here or in list(), since decline() leaves only by throwing.
QString FTPSession::startDirectory() {
    decline();
}
QList<RemoteFile> FTPSession::list(const QString &) {
    decline();
}
void FTPSession::download(const QString &, const QString &, const ProgressCallback &, const CancelToken &) {
    decline();
}
void FTPSession::upload(const QString &, const QString &, const ProgressCallback &, const CancelToken &) {
    decline();
}
void FTPSession::createDirectory(const QString &) {
    decline();
}
void FTPSession::deleteItem(const QString &, bool) {
    decline();
}
void FTPSession::rename(const QString &, const QString &) {
    decline();
}

} // namespace TrevantaKit
