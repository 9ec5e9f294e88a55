#include "Copy/CopyPipeline.h"

#include "Copy/CopyLog.h"
#include "Copy/FileCopy.h"

#include <algorithm>

SourceRun::CopyPipeline::CopyPipeline(SourceRun &run)
    : run_(run), signal_(std::make_shared<BatchSignal>()), workers_(WorkerPool::defaultCount()),
      window_(static_cast<size_t>(workers_) * 2),
      silenceLimit_(std::chrono::duration_cast<SteadyClock::duration>(run.rules_.sourceSilenceLimit)),
      activity_(run.destinationId_.dev) {}

void SourceRun::CopyPipeline::add(std::unique_ptr<CopyTask> task, const Item &item) {
    task->large = item.size >= CopyEngine::largeFileBytes;
    if (filling_ && (filling_->large || task->large || filling_->dir != item.dir ||
                     filling_->tasks.size() >= batchFiles || filling_->bytes + item.size > batchBytes))
        submit();
    if (ended_)
        return;
    while (task->large && largeInFlight_ >= largeAtOnce && !ended_)
        finishFront();
    if (ended_)
        return;
    if (!filling_) {
        filling_ = std::make_shared<CopyBatch>();
        filling_->dir = item.dir;
        filling_->large = task->large;
    }
    filling_->bytes += item.size;
    filling_->tasks.push_back(std::move(task));
    // A large file starts at once; small ones wait for the rest of their batch.
    if (filling_->large)
        submit();
}

void SourceRun::CopyPipeline::submit() {
    if (!filling_)
        return;
    if (!pool_)
        pool_.emplace(workers_, false);
    std::shared_ptr<CopyBatch> batch = filling_;
    largeInFlight_ += batch->large ? 1 : 0;
    inFlight_.push_back(std::move(filling_));
    // The batch stays in `inFlight_` until it is done or let go of; the worker holds it and the signal
    // itself, since a worker that was let go of may set it done after the run has ended.
    pool_->submit([batch, signal = signal_, run = &run_] {
        run->copyBatch(*batch);
        std::lock_guard guard(signal->lock);
        batch->done = true;
        signal->done.notify_one();
    });
    while (inFlight_.size() > window_ && !ended_)
        finishFront();
}

std::shared_ptr<SourceRun::CopyBatch> SourceRun::CopyPipeline::waitFront() {
    CopyBatch *batch = inFlight_.front().get();
    {
        std::unique_lock guard(signal_->lock);
        while (!signal_->done.wait_for(guard, FileCopy::reportInterval, [&] { return batch->done; })) {
            guard.unlock();
            if (batch->large)
                run_.reportBytes(*batch->tasks.front());
            // After a stop, or once the source ended, a worker still waiting on the source is let go of
            // after a moment (a copy that moves finishes as before), a job not taken up at once;
            // otherwise a worker is let go of when it has waited the limit.
            const bool stopping = ended_ || run_.cancel_.isCancelled();
            if (stopping && batch->watch.abandonIfUnstarted())
                break;
            if (batch->watch.abandonIfWaited(stopping ? stopGrace : silenceLimit_)) {
                stuck_ = true;
                break;
            }
            // A flush waits as long as its disk writes; a disk that writes nothing stopped answering.
            if (batch->watch.waitingOn() == SourceWatch::Side::archiveFlush && activity_.moved())
                batch->watch.moved();
            if (SourceRun::waitsOnArchive(batch->watch,
                                          run_.cancel_.isCancelled() ? stopGrace : silenceLimit_)) {
                countCopiedInFlight();
                run_.letGoForArchive();
            }
            guard.lock();
        }
    }
    std::shared_ptr<CopyBatch> taken = std::move(inFlight_.front());
    inFlight_.pop_front();
    if (taken->large)
        largeInFlight_ -= 1;
    return taken;
}

// The copies that the workers made and the run has not taken yet are in the archive all the same: the
// summary of a run let go of says so. Each worker's tasks before the one it is at are through.
void SourceRun::CopyPipeline::countCopiedInFlight() {
    for (const std::shared_ptr<CopyBatch> &batch : inFlight_) {
        const size_t through = std::min(batch->at.load(std::memory_order_acquire), batch->tasks.size());
        for (size_t i = 0; i < through; ++i) {
            const CopyTask &task = *batch->tasks[i];
            if (task.outcome == CopyTask::Outcome::copied) {
                run_.summary_.copied += 1;
                run_.summary_.copiedBytes += task.size;
            }
        }
    }
}

// After the source ended, copies still in flight are counted but delete nothing.
void SourceRun::CopyPipeline::finishFront() {
    const std::shared_ptr<CopyBatch> batch = waitFront();
    // Let go of: the tasks before the worker's are through; its own and those after it are the worker's
    // or never started.
    const bool abandoned = batch->watch.abandoned();
    const size_t through = abandoned ? batch->at.load(std::memory_order_acquire) : batch->tasks.size();
    if (abandoned && !ended_ && !run_.cancel_.isCancelled() && through < batch->tasks.size()) {
        // The source moved nothing for the limit: whatever it still has waits for the next run, and
        // nothing more is asked of it now (a delete check would wait on it too).
        const Item &item = *batch->tasks[through]->item;
        Log::shared().error(
            CopyLog::category(),
            run_.label_ + QStringLiteral("%1 stopped answering while %2 was read — its source copy stays; "
                                         "the next run tries again")
                              .arg(run_.sourceShown(), CopyPaths::shown(run_.sourcePathOf(item))));
        run_.summary_.errors += 1;
        if (!run_.summary_.failure) {
            run_.stoppedAnswering_ = true;
            run_.summary_.failure = QString();
        }
        ended_ = true;
    } else if (abandoned && !ended_) {
        run_.summary_.cancelled = true;
        ended_ = true;
    }
    taking_ = batch.get();
    for (size_t i = 0; i < through; ++i) {
        CopyTask &task = *batch->tasks[i];
        if (task.outcome == CopyTask::Outcome::pending) {
            // Not started: a stop came first.
            run_.summary_.cancelled = true;
            continue;
        }
        if (!run_.finishCopy(task, !ended_))
            ended_ = true;
    }
    taking_ = nullptr;
}

void SourceRun::CopyPipeline::drain() {
    while (!inFlight_.empty())
        finishFront();
}

void SourceRun::CopyPipeline::finishNow(CopyTask &task) {
    submit();
    drain();
    if (ended_)
        return;
    if (!run_.finishCopy(task, true))
        ended_ = true;
}

void SourceRun::CopyPipeline::finish() {
    // After a stop or the end of the source, the batch not handed out yet is not started at all.
    if (!ended_ && !run_.summary_.cancelled)
        submit();
    drain();
    // A worker that was let go of may wait on its source for ever; the pool does not wait for it.
    if (stuck_ && pool_)
        pool_->abandon();
    pool_.reset();
}

const SourceRun::CopyTask *SourceRun::CopyPipeline::fillingCopy(const CopyTask &first) {
    {
        std::unique_lock guard(signal_->lock);
        signal_->done.wait(guard, [&] {
            return std::all_of(inFlight_.begin(), inFlight_.end(),
                               [](const std::shared_ptr<CopyBatch> &batch) { return batch->done; });
        });
    }
    const CopyTask *filler = &first;
    auto consider = [&](const CopyTask &task) {
        if (task.outcome == CopyTask::Outcome::failed && task.error && CopyEngine::isDiskFull(*task.error) &&
            task.error->bytesWritten > filler->error->bytesWritten)
            filler = &task;
    };
    if (taking_)
        for (const std::unique_ptr<CopyTask> &task : taking_->tasks)
            consider(*task);
    for (const std::shared_ptr<CopyBatch> &batch : inFlight_)
        for (const std::unique_ptr<CopyTask> &task : batch->tasks)
            consider(*task);
    return filler;
}
