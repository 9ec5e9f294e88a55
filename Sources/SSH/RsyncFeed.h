#pragma once

#include "SSH/RsyncProgressParser.h"

#include <QHash>
#include <QString>

#include <mutex>

class ProgressRelay;

// The line handler of one rsync transfer: reads each output line with the parser and writes the file
// being copied, its listed size and its bytes so far into the source's relay.
class RsyncFeed {
public:
    RsyncFeed(ProgressRelay &relay, QHash<QString, qint64> sizes);

    // Called on the threads that read rsync's output.
    void feed(const QString &line);

private:
    std::mutex lock_;
    RsyncProgressParser parser_;
    ProgressRelay &relay_;
    const QHash<QString, qint64> sizes_;
};
