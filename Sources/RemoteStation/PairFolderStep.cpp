/*
 * Settles which folder on the other computer a station's files go to, and words what the pairing
 * sheet says about it. chosenFolder builds the path that folderProblem and backupFolderNote then
 * judge. ownNamesOnSession supplies names for stationsOfListing to leave out, and sharedFolderNote
 * turns the list that remains into a sentence. The two functions that read over a session turn
 * whatever is thrown into an empty result; the folder and note functions work from their arguments
 * alone and keep no state.
 */
#include "RemoteStation/PairFolderStep.h"

#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/CheckInScanner.h"
#include "RemoteStation/ReceiveInfo.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "RemoteStation/SessionPairingFiles.h"
#include "SSH/SSHKey.h"

#include <QFile>

#include <algorithm>

namespace {

// The parent folder of a path as paths are cut: "/a/b" gives "/a", "/a" and "/" give "/".
QString parentFolder(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A slash at the very start and no slash at all both end here; a bare name such as "a" has no
    // parent and gives an empty string.
    if (slash <= 0)
        return path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    return path.left(slash);
}

// The station's public key, when it has one: a station without one was never paired anywhere.
constexpr qint64 kLargestPublicKey = 16384;
// An authorized_keys file larger than this is not read for the sheet's note.
constexpr qint64 kLargestAuthorizedKeys = 4 << 20;

} // namespace

namespace PairFolderStep {

std::unique_ptr<RemoteFolderBrowserModel> sftpBrowser(const SSHTarget &target, const QString &password,
                                                      TrevantaKit::SFTPSession::HostKeyConfirmation confirm) {
    auto browser = std::make_unique<RemoteFolderBrowserModel>(target, password);
    // The answer to a new host key is set before the caller gets the browser, so no login the
    // caller starts can run without it.
    browser->setHostKeyConfirmation(std::move(confirm));
    return browser;
}

std::optional<QString> receiveInfoOn(TrevantaKit::TransferSession &session) {
    try {
        SessionPairingFiles files(session);
        return ReceiveInfo::remoteDestination(files);
    } catch (...) {
        // Whatever is thrown on the way becomes nothing, so the caller doesn't learn the reason.
        return std::nullopt;
    }
}

QStringList ownNamesOnSession(TrevantaKit::TransferSession &session) {
    try {
        QFile keyFile(SSHKey::stationPublicKeyURL());
        // The size is checked before anything is read, and a key file that is absent or too large
        // ends the lookup before the session is used.
        if (!keyFile.open(QIODevice::ReadOnly) || keyFile.size() > kLargestPublicKey)
            return {};
        const QString key = QString::fromUtf8(keyFile.read(kLargestPublicKey)).trimmed();
        SessionPairingFiles files(session);
        // The closing slash goes so that the path joins with exactly one: "/home/u/" gives
        // "/home/u/.ssh/authorized_keys", and a home of "/" becomes empty and gives
        // "/.ssh/authorized_keys".
        QString home = files.homeDirectory();
        if (home.endsWith(QLatin1Char('/')))
            home.chop(1);
        return BackupStationPairing::ownNamesIn(
            files.readSmallText(home + QStringLiteral("/.ssh/authorized_keys"), kLargestAuthorizedKeys), key);
    } catch (...) {
        return {};
    }
}

std::optional<QString> chosenFolder(const std::optional<QString> &browserSelection,
                                    const std::optional<QString> &browserPath, bool ownFolder,
                                    const QString &trimmedName) {
    // A folder selected in the browser wins over the folder the browser is showing; with neither
    // there is nothing to choose yet.
    std::optional<QString> start = browserSelection ? browserSelection : browserPath;
    if (!start)
        return std::nullopt;
    QString folder = *start;
    // The length check keeps the root folder "/" from being cut to an empty path.
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!ownFolder)
        return folder;
    // A folder that already bears the station's name is taken as its own, so choosing it again
    // doesn't nest: for "cam1", "/backup" gives "/backup/cam1", and "/backup/cam1" stays as it is.
    if (RemoteStationTexts::lastComponent(folder) == trimmedName)
        return folder;
    // Joining in the usual way would give "//cam1" here.
    if (folder == QLatin1String("/"))
        return QLatin1Char('/') + trimmedName;
    return folder + QLatin1Char('/') + trimmedName;
}

std::optional<QString> folderProblem(const std::optional<QString> &chosen, const QString &trimmedName) {
    // No folder chosen yet is not a problem to report.
    if (!chosen)
        return std::nullopt;
    // Placement comes first and its words are shown as they are. The words of the second check are
    // set between "Can’t use it: " and a full stop, so they must read as part of a sentence.
    if (const auto placement = BackupStationPairing::folderPlacementProblem(*chosen))
        return placement;
    if (const auto problem = BackupStationPairing::nameAndFolderProblem(trimmedName, *chosen))
        return QStringLiteral("Can’t use it: ") + *problem + QLatin1Char('.');
    return std::nullopt;
}

std::optional<QString> backupFolderNote(bool looked, const std::optional<QString> &chosen,
                                        const std::optional<QString> &backupFolder, const QString &name) {
    // Until the look for the other computer's backup folder is done, a missing `backupFolder` says
    // nothing, and the note below would wrongly claim that no Backup Station runs there.
    if (!looked || !chosen)
        return std::nullopt;
    if (!backupFolder)
        return name + QStringLiteral(" isn’t running Kestrune as a Backup Station, so it won’t list this "
                                     "station or warn when it goes quiet. The files still arrive.");
    // The backup folder itself and a folder directly inside it count, nothing deeper: with "/b",
    // both "/b" and "/b/cam1" match, "/b/x/cam1" doesn't. Paths are compared as text, so
    // `backupFolder` must come without a closing slash.
    if (*chosen == *backupFolder || parentFolder(*chosen) == *backupFolder)
        return name + QStringLiteral(" backs up into ") + *backupFolder +
               QStringLiteral(", so it will list this station. Stations that choose the same folder all send "
                              "into it.");
    return name + QStringLiteral(" backs up into ") + *backupFolder +
           QStringLiteral(". Files sent elsewhere arrive fine, but ") + name +
           QStringLiteral(" won’t list this station.");
}

QStringList stationsOfListing(const QList<TrevantaKit::RemoteFile> &listing, const QString &trimmedName,
                              const QStringList &ownNames) {
    QStringList names;
    const QString suffix = QStringLiteral(".json");
    for (const TrevantaKit::RemoteFile &entry : listing) {
        // The Backup Station lists records as its scanner reads them: no hidden names, files only.
        if (entry.kind != TrevantaKit::RemoteFile::Kind::file || entry.name.startsWith(QLatin1Char('.')) ||
            !entry.name.endsWith(suffix) || entry.name.size() == suffix.size())
            continue;
        // "cam1.json" gives "cam1". The name typed now is matched without regard to case, the
        // earlier names exactly.
        const QString name = entry.name.chopped(suffix.size());
        // This station under a name it had before is no other station.
        if (name.compare(trimmedName, Qt::CaseInsensitive) != 0 && !ownNames.contains(name))
            names << name;
    }
    // sharedFolderNote lists the names in the order set here.
    std::sort(names.begin(), names.end(), &CheckInScanner::finderOrder);
    return names;
}

std::optional<QString> sharedFolderNote(const QStringList &stations, const QString &name) {
    if (stations.isEmpty())
        return std::nullopt;
    QStringList quoted;
    for (const QString &station : stations)
        quoted << QStringLiteral("“") + station + QStringLiteral("”");
    // One name stands alone, two give “A” and “B”, three give “A”, “B” and “C”. The empty list has
    // returned above, so first() and last() have an element to take.
    const QString who = quoted.size() == 1 ? quoted.first()
                                           : quoted.mid(0, quoted.size() - 1).join(QStringLiteral(", ")) +
                                                 QStringLiteral(" and ") + quoted.last();
    return (quoted.size() == 1 ? QStringLiteral("The station ") : QStringLiteral("The stations ")) + who +
           (quoted.size() == 1 ? QStringLiteral(" already sends") : QStringLiteral(" already send")) +
           QStringLiteral(" into this folder: files of the same name from their cameras and this one would "
                          "meet there. Switch on “Keep this station’s images apart” to give ") +
           name + QStringLiteral(" a folder of its own.");
}

} // namespace PairFolderStep
