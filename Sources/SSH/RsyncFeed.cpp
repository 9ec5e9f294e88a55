/*
 * Feeds the output lines of one transfer to the parser and passes its state on to the relay.
 */
#include "SSH/RsyncFeed.h"

#include "SSH/ProgressRelay.h"

RsyncFeed::RsyncFeed(ProgressRelay &relay, QHash<QString, qint64> sizes)
    : relay_(relay), sizes_(std::move(sizes)) {}

void RsyncFeed::feed(const QString &line) {
    bool changed = false;
    std::optional<QString> path;
    qint64 bytes = 0;
    {
        // The values are copied out so that lock_ is released before the relay is called.
        std::lock_guard guard(lock_);
        changed = parser_.feed(line);
        path = parser_.path;
        bytes = parser_.bytes;
    }
    if (!changed || !path)
        return;
    // A path missing from the list gets size 0.
    const qint64 size = sizes_.value(*path, 0);
    relay_.update(false, [&](TransferProgress &state) {
        state.currentFile = path;
        state.currentFileSize = size;
        state.currentFileDone = bytes;
    });
}
