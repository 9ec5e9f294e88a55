#pragma once

#include <QDateTime>

#include <chrono>
#include <optional>

// The age and delete rules of one run, fixed when the run starts and shared by all its sources.
struct CopyRules {
    // A file modified later than now − minAgeMinutes is too new to copy in this run.
    double minAgeMinutes = 0;
    // Absent: nothing is deleted. Present: a source file modified before now − deleteAfterDays is
    // deleted once its backup is confirmed.
    std::optional<int> deleteAfterDays;
    // The reference time of the run; both cut-offs are computed from it.
    QDateTime now;
    // A source that moves no byte for this long while a file is read (a share whose server stopped
    // answering, a disk that hangs) ends that file and the source; the file stays for the next run. A
    // minute outlasts the pauses of a share that is merely slow or reconnecting, and of a disk spinning up.
    static constexpr std::chrono::milliseconds defaultSourceSilenceLimit = std::chrono::seconds(60);
    std::chrono::milliseconds sourceSilenceLimit = defaultSourceSilenceLimit;
};
