#pragma once

#include <QString>

#include <sys/types.h>

// The one answer to "does a copy run for these settings", for the application and for every
// command that must not write under a running copy: an exclusive lock on a file in a folder of the
// account's own settings that only this account can enter, taken for the life of the copy. Nothing
// another account does can hold it, and it needs nothing of the environment (no XDG_RUNTIME_DIR
// under su, ssh or cron); it goes with the process, so it is never stale. The lock is flock's; on a
// file system without it, the byte-range lock of the open file; on one that keeps no lock at all, a
// lock in the account's runtime folder named after the home's folder.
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

    // Takes the lock without waiting. The folder is made (0700) where it is missing; every folder
    // from "/" down to it must be one no other account can change (OwnFolderWalk), the folder itself
    // this account's and closed to everyone but it and its private group, and the lock a regular file
    // of this account.
    State hold();
    bool isHeld() const { return fd_ >= 0; }
    // Why the last hold() gave `unknown`.
    const QString &problem() const { return problem_; }

    // The holder's word to later copies, kept in the lock file for as long as it holds the lock: it
    // is ending, but a call of its own still waits on a disk that does not answer. False when this
    // object holds no lock or the word could not be written.
    bool noteEnding();
    // After a hold() that gave `another`: the pid of a holder that said it is ending, else 0.
    qint64 endingHolder() const { return endingHolder_; }

    // "<home>/Library/Application Support/Kestrune/instance"
    static QString folderPath(const QString &home);
    // The lock file last tried: the one in folderPath() unless the home keeps no locks.
    QString lockPath() const;
    // Where the lock goes when the home's file system keeps none: /run/user/<uid> when it is the
    // account's private folder, else the session's runtime folder.
    static QString runtimeLockFolder();

private:
    // The lock file beneath the open folder, made where missing; -1 with the problem set otherwise.
    int openLockFile(int folder, const QString &folderPath, const QString &name);
    State holdInRuntimeFolder(dev_t device, ino_t inode);

    QString home_;
    QString lockPath_;
    qint64 endingHolder_ = 0;
    QString problem_;
    int fd_ = -1;
};
