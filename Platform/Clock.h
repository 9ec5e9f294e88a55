#pragma once

#include <QDateTime>

// The source of the current time; rules that depend on time read it so tests can move time.
class Clock {
public:
    virtual ~Clock() = default;
    // Always in UTC.
    virtual QDateTime now() const = 0;
};
