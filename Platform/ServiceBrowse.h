#pragma once

#include "Platform/FoundService.h"

#include <QObject>

// One browse of a service type in a domain. Connect first, then start(); servicesChanged carries
// the whole current list each time it changes. Destroying it stops it.
class ServiceBrowse : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;

    // Whether the system's discovery daemon is not running or cannot be reached: while the browse
    // waits for it, and when the browse failed for want of it. Set before failed() is emitted.
    bool isDaemonMissing() const { return daemonMissing_; }

signals:
    void servicesChanged(const QList<FoundService> &services);
    // The browse stopped for good (the daemon went away, the type cannot be browsed).
    void failed(const QString &description);
    void daemonMissingChanged(bool missing);

protected:
    // A failure for want of the daemon sets the flag without the signal: failed() tells the rest.
    void setDaemonMissing(bool missing, bool announce = true) {
        if (missing == daemonMissing_)
            return;
        daemonMissing_ = missing;
        if (announce)
            emit daemonMissingChanged(missing);
    }

private:
    bool daemonMissing_ = false;
};
