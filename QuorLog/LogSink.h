#pragma once

#include "QuorLog/LogEntry.h"

// Anything that takes log entries. write() may be called from any thread at once and never
// reports a failure: each sink deals with its own.
class LogSink {
public:
    virtual ~LogSink();
    virtual void write(const LogEntry &entry) = 0;
};
