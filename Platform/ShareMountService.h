#pragma once

#include "Platform/OperationResult.h"

#include <QString>

#include <optional>

struct MountError {
    enum class Kind { permission, notFound, unreachable, cancelled, other };
    Kind kind = Kind::other;
    QString text;
};

struct MountResult {
    // Set when the share is mounted.
    QString mountPoint;
    std::optional<MountError> error;
    bool ok() const { return !error.has_value(); }
};

// Mounts SMB shares. Called from worker threads; both calls block.
class ShareMountService {
public:
    virtual ~ShareMountService() = default;
    // shareUrl is an smb:// URL; credentials come from the system, never from us.
    virtual MountResult mount(const QString &shareUrl) = 0;
    virtual OperationResult unmount(const QString &mountPoint) = 0;
};
