#pragma once

#include "SSH/RemoteFolderBrowserModel.h"
#include "Settings/SSHTarget.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/RemoteFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace TrevantaKit {
class TransferSession;
}

// The third step of the pairing sheet: the folder there that this station's files go to, what the
// sheet says of it, and what the step reads over the browser's logged-in session.
namespace PairFolderStep {

// The SFTP folder browser, logging in with the password; `confirm` answers a new host key.
std::unique_ptr<RemoteFolderBrowserModel> sftpBrowser(const SSHTarget &target, const QString &password,
                                                      TrevantaKit::SFTPSession::HostKeyConfirmation confirm);
// The destination named by the other computer's receive.json; nothing when it can't be read.
std::optional<QString> receiveInfoOn(TrevantaKit::TransferSession &session);
// The names this station already goes by there, read from the account's authorized_keys with this
// station's key; none when either can't be read.
QStringList ownNamesOnSession(TrevantaKit::TransferSession &session);

// The folder that pairing would use.
std::optional<QString> chosenFolder(const std::optional<QString> &browserSelection,
                                    const std::optional<QString> &browserPath, bool ownFolder,
                                    const QString &trimmedName);
// Why the chosen folder or the station name cannot be used, or nothing.
std::optional<QString> folderProblem(const std::optional<QString> &chosen, const QString &trimmedName);
// The information line under the folder: whether the Backup Station will list this station.
std::optional<QString> backupFolderNote(bool looked, const std::optional<QString> &chosen,
                                        const std::optional<QString> &backupFolder, const QString &name);
// The station names of a check-in folder's listing (see RemoteStationPairSheetModel).
QStringList stationsOfListing(const QList<TrevantaKit::RemoteFile> &listing, const QString &trimmedName,
                              const QStringList &ownNames);
// What the stations already sending into the chosen folder mean for this station's files.
std::optional<QString> sharedFolderNote(const QStringList &stations, const QString &name);

} // namespace PairFolderStep
