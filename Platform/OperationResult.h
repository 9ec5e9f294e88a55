#pragma once

#include <QString>

// The outcome of a platform operation that either works or fails with a reason for the log.
struct OperationResult {
    bool ok = false;
    QString errorText;
    // The exit status of the system tool behind a failed operation where there is one; -1 when the
    // tool could not be started or ran out of time.
    int status = 0;

    static OperationResult success() { return {true, {}, 0}; }
    static OperationResult failure(const QString &text, int status = -1) { return {false, text, status}; }
};
