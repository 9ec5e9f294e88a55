/*
 * Keeps installed jobs by label, with a separate set of labels marked as unloaded. A job counts as
 * loaded when it is in the first and not in the second, so installed() still returns a job whose
 * isLoaded() is false. The scripted failure affects neither of these queries.
 */
#pragma once

#include "Platform/ScheduledJobs.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

// Keeps jobs in memory; a scripted failure makes install and remove fail and change nothing.
class FakeScheduledJobs : public ScheduledJobs {
public:
    OperationResult install(const ScheduledJob &job) override {
        QMutexLocker lock(&mutex_);
        if (!failure_.isEmpty())
            return OperationResult::failure(failure_);
        // Installing under an existing label replaces the job and makes it loaded again, which
        // also discards a mark set before the install.
        jobs_.insert(job.label, job);
        unloaded_.remove(job.label);
        return OperationResult::success();
    }
    std::optional<ScheduledJob> installed(const QString &label) const override {
        QMutexLocker lock(&mutex_);
        const auto it = jobs_.constFind(label);
        if (it == jobs_.cend())
            return std::nullopt;
        return it.value();
    }
    bool isLoaded(const QString &label) const override {
        QMutexLocker lock(&mutex_);
        return jobs_.contains(label) && !unloaded_.contains(label);
    }
    OperationResult remove(const QString &label) override {
        QMutexLocker lock(&mutex_);
        if (!failure_.isEmpty())
            return OperationResult::failure(failure_);
        // An unloaded mark may stay behind; it is harmless, since isLoaded() also needs the job
        // and a new install clears the mark. An unknown label still succeeds.
        jobs_.remove(label);
        return OperationResult::success();
    }

    void setFailure(const QString &text) {
        QMutexLocker lock(&mutex_);
        failure_ = text;
    }
    // An installed job that the system no longer has loaded (its file stays).
    void setUnloaded(const QString &label, bool unloaded = true) {
        QMutexLocker lock(&mutex_);
        if (unloaded)
            unloaded_.insert(label);
        else
            unloaded_.remove(label);
    }

private:
    mutable QMutex mutex_;
    QHash<QString, ScheduledJob> jobs_;
    QSet<QString> unloaded_;
    QString failure_;
};
