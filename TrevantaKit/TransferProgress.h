#pragma once

#include <QString>

#include <optional>

namespace TrevantaKit {

// The progress of one file transfer, as a download or upload hands it to its caller.
struct TransferProgress {
    QString fileName;
    qint64 bytesTransferred = 0;
    qint64 totalBytes = 0;
    std::optional<int> parallelRequests;

    bool operator==(const TransferProgress &other) const = default;

    double fraction() const;
    bool isComplete() const;
};

} // namespace TrevantaKit
