#pragma once

#include <QByteArrayView>
#include <QString>

namespace TrevantaKit {

// The partial file of a download, written at given offsets.
class PartialDownloadFile {
public:
    explicit PartialDownloadFile(const QString &path) : path_(path) {}
    ~PartialDownloadFile() { close(); }
    PartialDownloadFile(const PartialDownloadFile &) = delete;
    PartialDownloadFile &operator=(const PartialDownloadFile &) = delete;

    bool create();
    void writeAt(quint64 offset, QByteArrayView bytes) { writeAllAt(fd_, offset, bytes); }
    // All of `bytes` at `offset` of the open file, or a transfer error saying why not.
    static void writeAllAt(int fd, quint64 offset, QByteArrayView bytes);
    void finish();
    void close();
    void discard();

private:
    QString path_;
    int fd_ = -1;
};

} // namespace TrevantaKit
