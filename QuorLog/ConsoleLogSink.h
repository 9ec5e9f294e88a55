#pragma once

#include "QuorLog/LogSink.h"

// Writes each entry's formatted line to standard output.
class ConsoleLogSink : public LogSink {
public:
    void write(const LogEntry &entry) override;
};
