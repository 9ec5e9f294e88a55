#pragma once

#include <QString>

#include <memory>

// A failed step of a file copy. Most carry the errno of the failing call; `atDestination` says the call
// wrote into the archive, so a refusal there (read-only, permission) is the destination's, not the file's.
struct CopyError {
    enum class Domain { posix, fileWrite };

    Domain domain = Domain::posix;
    int code = 0;
    QString description;
    bool atDestination = false;
    // The archive disk refused the file's name (characters it cannot hold), not the folder or the disk.
    bool nameRefused = false;
    // Bytes written into the partial file before the failure.
    qint64 bytesWritten = 0;
    // The error this one wraps, if any.
    std::shared_ptr<const CopyError> underlying;

    // An errno error, described by the system's text for it.
    static CopyError posix(int code, bool atDestination);
    // A write that produced the wrong result (the size check after the copy).
    static CopyError fileWrite(const QString &description);
};
