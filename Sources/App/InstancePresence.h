#pragma once

#include <QString>

// The one answer to "does a copy run for these settings", for the application and for every
// command that must not write under a running copy: an exclusive lock (flock) on a file in a folder
// of the account's own settings that only this account can enter, taken for the life of the copy.
// Nothing another account does can hold it, and it needs nothing of the environment (no
// XDG_RUNTIME_DIR under su, ssh or cron); it goes with the process, so it is never stale.
class InstancePresence {
public:
    enum class State {
        // This object holds the lock: no other copy runs for these settings.
        ours,
        // Another copy (or command) holds it.
        another,
        // The folder or the file cannot be trusted or used: nobody can tell.
        unknown,
    };

    // `home` is the settings' home folder (the user's when empty).
    explicit InstancePresence(QString home = {});
    ~InstancePresence();
    InstancePresence(const InstancePresence &) = delete;
    InstancePresence &operator=(const InstancePresence &) = delete;

    // Takes the lock without waiting. The folder is made (0700) where it is missing; it and every
    // folder from the home down to it must be real folders (no link), of this account (or root
    // above it) and closed to others' writes, the folder itself to everyone else, and the lock a
    // regular file of this account.
    State hold();
    bool isHeld() const { return fd_ >= 0; }
    // Why the last hold() gave `unknown`.
    const QString &problem() const { return problem_; }

    // "<home>/Library/Application Support/Kestrune/instance"
    static QString folderPath(const QString &home);
    QString lockPath() const;

private:
    QString home_;
    QString problem_;
    int fd_ = -1;
};
