/*
 * Install, lookup and remove work on one hash keyed by job label, under a mutex that also guards
 * the scripted failure text. That text decides the outcome of both changing calls, while lookups
 * ignore it.
 */
#pragma once

#include "Platform/ScheduledJobs.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

// Keeps jobs in memory; a scripted failure makes install and remove fail and change nothing.
class FakeScheduledJobs : public ScheduledJobs {
public:
    OperationResult install(const ScheduledJob &job) override {
        QMutexLocker lock(&mutex_);
        if (!failure_.isEmpty())
            return OperationResult::failure(failure_);
        // A second job with the same label replaces the first.
        jobs_.insert(job.label, job);
        return OperationResult::success();
    }
    std::optional<ScheduledJob> installed(const QString &label) const override {
        QMutexLocker lock(&mutex_);
        const auto it = jobs_.constFind(label);
        if (it == jobs_.cend())
            return std::nullopt;
        return it.value();
    }
    OperationResult remove(const QString &label) override {
        QMutexLocker lock(&mutex_);
        if (!failure_.isEmpty())
            return OperationResult::failure(failure_);
        // Removing a label that was not installed succeeds too.
        jobs_.remove(label);
        return OperationResult::success();
    }

    // Stays in force for later calls until an empty text clears it.
    void setFailure(const QString &text) {
        QMutexLocker lock(&mutex_);
        failure_ = text;
    }

private:
    mutable QMutex mutex_;
    QHash<QString, ScheduledJob> jobs_;
    QString failure_;
};
