#pragma once

#include "Platform/OperationResult.h"

// Whether the application opens when the person logs in.
class LoginItem {
public:
    enum class Status { enabled, notRegistered, requiresApproval, notFound };

    virtual ~LoginItem() = default;
    virtual Status status() const = 0;
    virtual OperationResult turnOn() = 0;
    virtual OperationResult turnOff() = 0;
};
