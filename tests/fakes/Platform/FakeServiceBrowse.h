#pragma once

#include "Platform/ServiceBrowse.h"

// A browse that only reports what FakeServiceBrowser publishes.
class FakeServiceBrowse : public ServiceBrowse {
    Q_OBJECT
public:
    FakeServiceBrowse(QString type, QString domain) : type_(std::move(type)), domain_(std::move(domain)) {}

    void start() override { running_ = true; }
    void stop() override { running_ = false; }

    // What a browse reports when the discovery daemon is not running: it fails, or waits for it.
    void failForWantOfDaemon(const QString &description) {
        running_ = false;
        setDaemonMissing(true, false);
        emit failed(description);
    }
    void setWaitingForDaemon(bool waiting) { setDaemonMissing(waiting); }

    QString type() const { return type_; }
    QString domain() const { return domain_; }
    bool isRunning() const { return running_; }

private:
    QString type_;
    QString domain_;
    bool running_ = false;
};
