#pragma once

#include "Copy/SourceWatch.h"

// Marks the calls of its scope as waiting on the archive, so that the run can tell a copy that waits on
// an archive disk that stopped answering. A worker is never let go of there (see SourceWatch), so the
// mark only tells; inside another mark it does nothing.
class ArchiveMark {
public:
    explicit ArchiveMark(SourceWatch *watch, SourceWatch::Side side = SourceWatch::Side::archive)
        : watch_(watch && watch->enter(side) ? watch : nullptr) {}
    ~ArchiveMark() {
        if (watch_)
            watch_->leave();
    }
    ArchiveMark(const ArchiveMark &) = delete;
    ArchiveMark &operator=(const ArchiveMark &) = delete;

private:
    SourceWatch *watch_;
};
