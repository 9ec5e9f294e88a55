#pragma once

#include "Platform/ProcessRunner.h"

#include <QHash>
#include <QList>
#include <QMutex>

// Returns scripted results by program path and records every request. A program with no script
// gets a result that did not start.
class FakeProcessRunner : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest &request) override;

    // Every run of the program returns this (its output lines also reach the callbacks).
    void script(const QString &program, const ProcessResult &result);
    QList<ProcessRequest> requests() const;

private:
    mutable QMutex mutex_;
    QHash<QString, ProcessResult> scripts_;
    QList<ProcessRequest> requests_;
};
