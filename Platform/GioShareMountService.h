#pragma once

#include "Platform/ProcessRunner.h"
#include "Platform/ShareMountService.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ProcessRunner;
class ServiceResolver;

// Mounts SMB shares with GVfs. Without a prompt through `gio mount`, run with an argument list:
// credentials come from the desktop's keyring, and with standard input at the null device nobody can
// be asked, so a share without a stored login fails as cancelled. With a prompt through GIO's mount
// operation in this process (GioMountOperation), which asks the person. No password is ever put on a
// command line. A share addressed by its announced service name ("<name>._smb._tcp.local") is
// resolved to its host first.
// The mount point is the FUSE folder GVfs reports.
class GioShareMountService : public ShareMountService {
public:
    // The name of the login the keyring keeps for a share, or nothing (GvfsKeyring::storedUser).
    using StoredLogin = std::function<std::optional<QString>(const QString &shareURL)>;

    // Without `storedLogin` no keyring is asked: a share the server asks a login for fails as cancelled.
    GioShareMountService(std::shared_ptr<ProcessRunner> runner, std::shared_ptr<ServiceResolver> resolver,
                         QString gioPath = QStringLiteral("/usr/bin/gio"), StoredLogin storedLogin = {});

    MountResult mount(const QString &shareUrl, MountLoginPrompt *prompt = nullptr) override;
    OperationResult unmount(const QString &mountPoint) override;

    // What a failed `gio mount` message means; nothing when it says the share is already mounted.
    static std::optional<MountError> errorFromMessage(const QString &message);
    // The "local path: " line of `gio info` output, or empty.
    static QString localPathFromInfo(const QByteArray &output);
    // The URL with its host and port replaced; user name and path kept.
    static QString withHost(const QString &url, const QString &host, quint16 port);

private:
    // What `gio info` finds in a mounted share: its folder here (empty without FUSE), or why it
    // cannot look.
    struct Look {
        QString localPath;
        std::optional<MountError> error;
    };
    MountResult mountOnce(const QString &target, MountLoginPrompt *prompt);
    // gio with the arguments, its messages in English.
    ProcessResult runGio(const QStringList &arguments, std::chrono::seconds limit);
    Look lookInside(const QString &target);
    // Unmounts a stale mount, by force when GVfs finds it busy.
    OperationResult letGo(const QString &target);

    std::shared_ptr<ProcessRunner> runner_;
    std::shared_ptr<ServiceResolver> resolver_;
    QString gioPath_;
    StoredLogin storedLogin_;
};
