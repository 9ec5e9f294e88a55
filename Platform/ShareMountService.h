#pragma once

#include "Platform/OperationResult.h"

#include <QString>

#include <optional>

class MountLoginPrompt;

struct MountError {
    // permission: the server refused access; storedRefused: it refused the login kept in the keyring
    // (a changed password, say) and nobody gave another; refused: it refused the login the person gave;
    // cancelled: a login is needed and none was stored or given.
    enum class Kind { permission, storedRefused, refused, notFound, unreachable, cancelled, other };
    Kind kind = Kind::other;
    QString text;
    // The person was asked for the login and declined to give one.
    bool declined = false;
};

struct MountResult {
    // Set when the share is mounted.
    QString mountPoint;
    std::optional<MountError> error;
    // The share was mounted before this call: the mount service answered "already mounted".
    bool alreadyMounted = false;
    bool ok() const { return !error.has_value(); }
};

// Mounts SMB shares. Called from worker threads; both calls block.
class ShareMountService {
public:
    virtual ~ShareMountService() = default;
    // shareUrl is an smb:// URL. The login comes from the keyring; when it is not there, the prompt,
    // when given, asks the person, and without one the mount fails as cancelled.
    virtual MountResult mount(const QString &shareUrl, MountLoginPrompt *prompt = nullptr) = 0;
    virtual OperationResult unmount(const QString &mountPoint) = 0;
};
