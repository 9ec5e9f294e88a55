#include "TrevantaKit/Backends/PartialDownloadFile.h"

#include "TrevantaKit/TransferError.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace TrevantaKit {

namespace {

QString partialFileError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool PartialDownloadFile::create() {
    QFile::remove(path_);
    fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd_ >= 0;
}

void PartialDownloadFile::writeAllAt(int fd, quint64 offset, QByteArrayView bytes) {
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, data, static_cast<size_t>(left), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw TransferError::underlying(partialFileError(n < 0 ? errno : EIO));
        data += n;
        left -= n;
        offset += static_cast<quint64>(n);
    }
}

void PartialDownloadFile::finish() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throw TransferError::underlying(partialFileError(errno));
}

void PartialDownloadFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void PartialDownloadFile::discard() {
    close();
    QFile::remove(path_);
}

} // namespace TrevantaKit
