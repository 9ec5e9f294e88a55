/*
 * Both factories start from a default CopyError, so nameRefused, bytesWritten and underlying keep
 * their defaults in the result.
 */
#include "Copy/CopyError.h"

#include <cerrno>
#include <cstring>

CopyError CopyError::posix(int code, bool atDestination) {
    CopyError error;
    error.domain = Domain::posix;
    // A code of 0 would read as success, so EIO stands in.
    error.code = code == 0 ? EIO : code;
    error.description = QString::fromLocal8Bit(std::strerror(error.code));
    error.atDestination = atDestination;
    return error;
}

CopyError CopyError::fileWrite(const QString &description) {
    CopyError error;
    error.domain = Domain::fileWrite;
    error.code = 512;
    error.description = description;
    error.atDestination = true;
    return error;
}
