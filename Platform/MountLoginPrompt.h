#pragma once

#include <QString>

#include <optional>

// What the share's server asks before it lets the person in.
struct MountLoginQuestion {
    // The share, without any password ("smb://127.0.0.1:4450/photos").
    QString shareURL;
    // The name the person last typed for this mount, else the one kept in the keyring, else the mount
    // service's own suggestion.
    QString defaultUser;
    QString defaultDomain;
    bool needsUser = false;
    bool needsDomain = false;
    bool needsPassword = true;
    // The login can be kept in the keyring, where the mount service finds it next time.
    bool canRemember = false;
    // The server refused the login given just before.
    bool refused = false;
    // The server refused the login kept in the keyring (its password changed, say).
    bool storedRefused = false;
};

struct MountLoginAnswer {
    QString user;
    QString domain;
    QString password;
    bool remember = false;
};

// Asks the person for a share's login. Called on the mounting thread, never the main thread; blocks
// until the person answers (the reading time counts against no time limit).
class MountLoginPrompt {
public:
    virtual ~MountLoginPrompt() = default;
    // Nothing when the person declined.
    virtual std::optional<MountLoginAnswer> ask(const MountLoginQuestion &question) = 0;
};
