#pragma once

#include "Platform/ProcessRunner.h"

// Runs processes with QProcess through its blocking waitFor… calls, so it works on threads
// without an event loop.
class QtProcessRunner : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest &request) override;
};
