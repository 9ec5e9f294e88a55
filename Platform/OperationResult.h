#pragma once

#include <QString>

// The outcome of a platform operation that either works or fails with a reason for the log.
struct OperationResult {
    bool ok = false;
    QString errorText;

    static OperationResult success() { return {true, {}}; }
    static OperationResult failure(const QString &text) { return {false, text}; }
};
