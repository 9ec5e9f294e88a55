#pragma once

#include <QString>

#include <chrono>

class PairingFiles;

// One pairing at a time changes the Backup Station's shared files (authorized_keys, the receive
// helper): a lock file that only one of them can make. Stations that pair at the same moment each
// read, change and write authorized_keys in turn, so none writes over a line another has just
// added. A lock that stays unchanged for longer than a pairing holds one is left by a pairing that
// never finished, and is taken over. Blocks its (worker) thread.
class PairingLock {
public:
    struct Rules {
        // How long a pairing waits for the lock before it gives up.
        std::chrono::milliseconds waitLimit{180000};
        // How long the same lock may stand, as this computer sees it, before it counts as left
        // behind. Far above what a pairing holds it for (a few seconds), below the wait limit.
        std::chrono::milliseconds staleAfter{60000};
        // The pauses between tries grow from the first to the longest, with a random part, so that
        // many waiting stations do not knock in step.
        std::chrono::milliseconds firstPause{100};
        std::chrono::milliseconds longestPause{1000};
    };

    // Waits until this pairing holds the lock at `path`; throws PairError when the wait limit
    // passes. `displayName` names the Backup Station in that error and in the log.
    PairingLock(PairingFiles &files, QString path, QString displayName, const QString &owner,
                const Rules &rules);
    // Gives the lock back unless release() did.
    ~PairingLock();
    PairingLock(const PairingLock &) = delete;
    PairingLock &operator=(const PairingLock &) = delete;

    // Removes the lock file when it is still this pairing's; never throws (a lock that stays is
    // taken over once it is stale).
    void release();

private:
    PairingFiles &files_;
    QString path_;
    QString displayName_;
    QString token_;
    bool held_ = false;
};
