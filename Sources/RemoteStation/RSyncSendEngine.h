#pragma once

#include "Copy/KnownMountPoints.h"
#include "RemoteStation/RemoteStationEngine.h"
#include "RemoteStation/RemoteStationModel.h"
#include "SSH/SSHStation.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CancelFlag;
class Clock;
class PortProbe;
struct PortKnock;
class SSHBackupStationLink;

// The Remote Station's engine: starts and stops sends, tests the link and pairs with a Backup
// Station. Sends and link tests run on worker threads of their own, pairing on a worker too; every
// result is written into the model on the main thread.
class RSyncSendEngine : public RemoteStationEngine {
public:
    struct Configuration {
        QString keyPath;
        QString knownHostsPath;
        // This computer's station public key line (made first when missing); may throw.
        std::function<QString()> publicKey;
        // The receive helper's text; may throw PairError.
        std::function<QString()> helperScript;
        std::shared_ptr<PortProbe> portProbe;
        // The time of a send's rules; the system clock when absent.
        std::shared_ptr<Clock> clock;
        // The sending computer's own name for check-ins; this computer's name when empty.
        QString stationHost;
        // How long pairing's login to the Backup Station may take, the person's answer to a host-key
        // question not counted.
        qint64 pairingConnectSeconds = 15;
        // Where pairing reads the Backup Station's fstab and mount units.
        KnownMountPoints::Sources backupStationMounts;
    };

    explicit RSyncSendEngine(Configuration configuration);

    // The one engine of the process: the station key, the known-hosts file, the bundle's helper
    // and the platform's port probe.
    static std::shared_ptr<RSyncSendEngine> shared();
    // What shared() is made with; the application sets the port probe before the first use.
    static void setSharedPortProbe(std::shared_ptr<PortProbe> probe);

    void send(RemoteStationModel &model, const QString &reason) override;
    void stop(RemoteStationModel &model) override;
    void testLink(RemoteStationModel &model) override;
    void pair(RemoteStationModel &model, const BackupStationTarget &target, const QString &password,
              PairCompletion done, HostKeyConfirmation confirmHostKey,
              std::shared_ptr<CancelFlag> cancel = nullptr, NamesakeConfirmation replaceNamesakes = {},
              NewFolderConfirmation makeNewFolder = {}) override;

    // The error a cancelled pairing ends with.
    static inline const QString pairingCancelledText = QStringLiteral("setting up was cancelled");

    // The link state and the text of a ping's outcome.
    static RemoteStationModel::Link linkState(const std::optional<SSHStation::LoginResult> &result);
    static QString linkText(const std::optional<SSHStation::LoginResult> &result,
                            const BackupStationTarget &target);
    // Why the link test's knock on the ssh port got no answer, as the link line says it.
    static QString unansweredKnockText(const PortKnock &knock, qint64 port);

    SSHBackupStationLink makeLink(const BackupStationTarget &target) const;
    // Whether a send is running (main thread).
    bool isSending() const { return cancel_ != nullptr; }

private:
    Configuration configuration_;
    std::shared_ptr<CancelFlag> cancel_;
};
