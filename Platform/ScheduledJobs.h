#pragma once

#include "Platform/OperationResult.h"
#include "Platform/ScheduledJob.h"

#include <optional>

class ScheduledJobs {
public:
    virtual ~ScheduledJobs() = default;
    // Installs the job or replaces the one with the same label, and loads it.
    virtual OperationResult install(const ScheduledJob &job) = 0;
    // The installed job with this label, none when there is none.
    virtual std::optional<ScheduledJob> installed(const QString &label) const = 0;
    // Whether the system has the job loaded, so that it will run at its time.
    virtual bool isLoaded(const QString &label) const = 0;
    // Unloads and removes the job; removing a job that is not installed succeeds.
    virtual OperationResult remove(const QString &label) = 0;
};
