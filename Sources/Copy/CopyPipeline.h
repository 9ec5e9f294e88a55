#pragma once

#include "Copy/ArchiveDiskActivity.h"
#include "Copy/SourceRun.h"
#include "Copy/WorkerPool.h"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

// The copies of one run in flight: batches handed to a few workers while the run's thread decides what
// comes next, their outcomes (counts, delete checks, log lines) taken back on that thread in plan order.
// Small files go to the workers in batches of one folder's files, so each hand-off carries many copies and
// the workers mostly write into different folders. Large files go alone and two at a time at most: copies
// of large files at once finish sooner (the kernel copies each under its own file's lock) without every
// worker waiting on one disk.
class SourceRun::CopyPipeline {
public:
    explicit CopyPipeline(SourceRun &run);

    // The source ended, the run was stopped, or the archive can take no more: nothing more is handed out.
    bool ended() const { return ended_; }
    void end() { ended_ = true; }
    // Adds a copy to the batch being filled, handing out batches as they fill; nothing when the run
    // ended meanwhile.
    void add(std::unique_ptr<CopyTask> task, const Item &item);
    // Hands the batch being filled to a worker.
    void submit();
    // Takes the outcomes of every batch in flight.
    void drain();
    // A copy that needs no worker, in order with the copies before it.
    void finishNow(CopyTask &task);
    // At the end of the plan: hands out the last batch unless the run ended, takes every outcome, and
    // lets go of the workers.
    void finish();
    // Among the failures of a full disk in flight, the copy that filled it.
    const CopyTask *fillingCopy(const CopyTask &first);

private:
    static constexpr size_t largeAtOnce = 2;
    // A batch ends at its folder's last file or at these bounds, whichever comes first; the bounds keep a
    // stop quick and the workers' shares even in a large folder.
    static constexpr size_t batchFiles = 256;
    static constexpr qint64 batchBytes = 4 * 1024 * 1024;
    // Long enough for any read that moves to come back, short enough for a stop to be felt at once.
    static constexpr auto stopGrace = std::chrono::seconds(1);

    std::shared_ptr<CopyBatch> waitFront();
    void countCopiedInFlight();
    void finishFront();

    SourceRun &run_;
    const std::shared_ptr<BatchSignal> signal_;
    std::deque<std::shared_ptr<CopyBatch>> inFlight_;
    std::shared_ptr<CopyBatch> filling_;
    const int workers_;
    // Two batches per worker: each finds the next one queued when it ends one.
    const size_t window_;
    // Declared after what its jobs share with the run, so that it goes first.
    std::optional<WorkerPool> pool_;
    size_t largeInFlight_ = 0;
    bool ended_ = false;
    // The batch whose outcomes are being taken, out of `inFlight_` already.
    const CopyBatch *taking_ = nullptr;
    // A source that moves nothing for the limit, or a stop while a worker waits on it, makes the run let
    // go of that worker (see SourceWatch); it is then never waited for again.
    const SteadyClock::duration silenceLimit_;
    // A worker was let go of while it waited on the source: it may keep its thread for ever.
    bool stuck_ = false;
    // The archive's disk, while a worker waits on a flush there.
    ArchiveDiskActivity activity_;
};
