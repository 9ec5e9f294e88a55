/*
 * Models a login item as a status plus two call counters. Both switches go through change(), which
 * counts the call, checks for a scripted failure and only then moves the status, while setStatus()
 * moves it directly and counts nothing.
 */
#pragma once

#include "Platform/LoginItem.h"

#include <QMutex>
#include <QMutexLocker>

// Turning on enables, turning off unregisters, unless a failure is scripted.
class FakeLoginItem : public LoginItem {
public:
    Status status() const override {
        QMutexLocker lock(&mutex_);
        return status_;
    }
    // The counter is only bound to a reference here, before locking; its value is touched inside
    // change(), under the mutex.
    OperationResult turnOn() override { return change(Status::enabled, turnOnCalls_); }
    OperationResult turnOff() override { return change(Status::notRegistered, turnOffCalls_); }

    void setStatus(Status status) {
        QMutexLocker lock(&mutex_);
        status_ = status;
    }
    // A non-empty text makes turnOn/turnOff fail with it and leave the status alone.
    void setFailure(const QString &text) {
        QMutexLocker lock(&mutex_);
        failure_ = text;
    }
    int turnOnCalls() const {
        QMutexLocker lock(&mutex_);
        return turnOnCalls_;
    }
    int turnOffCalls() const {
        QMutexLocker lock(&mutex_);
        return turnOffCalls_;
    }

private:
    OperationResult change(Status to, int &counter) {
        QMutexLocker lock(&mutex_);
        // Counted before the failure check, so failed attempts are included in the totals.
        ++counter;
        if (!failure_.isEmpty())
            return OperationResult::failure(failure_);
        status_ = to;
        return OperationResult::success();
    }

    mutable QMutex mutex_;
    Status status_ = Status::notRegistered;
    QString failure_;
    int turnOnCalls_ = 0;
    int turnOffCalls_ = 0;
};
