#pragma once

#include <QByteArray>
#include <QElapsedTimer>

#include <sys/types.h>

// Tells when a running rsync of this process has made no progress for its idle limit: it has read
// nothing for that long, neither from the files it sends nor from the Backup Station. rsync's own
// --timeout does not cover its wait for the receiver's last word after the last file, and ssh's
// keep-alives keep the connection up meanwhile; the bytes rsync reads are what moves.
class TransferIdleWatch {
public:
    // The rsync is the child of this process whose command line holds `marker` as one of its words (its
    // file list's option, or the first file it is named).
    TransferIdleWatch(QByteArray marker, double idleSeconds);

    // Polled while rsync runs. Until the rsync is found, and where its counts can't be read, it is
    // never idle: rsync's own limit still holds then.
    bool idle();
    // Whether idle() has said so.
    bool ended() const { return ended_; }
    double idleSeconds() const { return idleSeconds_; }

private:
    // The rsync's child process, or 0.
    pid_t find() const;
    // How many bytes the rsync has read so far; -1 when that can't be read (it has ended).
    qint64 bytesRead() const;

    QByteArray marker_;
    double idleSeconds_;
    pid_t pid_ = 0;
    qint64 lastRead_ = -1;
    QElapsedTimer sinceMoved_;
    bool ended_ = false;
};
