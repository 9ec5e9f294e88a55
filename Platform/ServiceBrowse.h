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

signals:
    void servicesChanged(const QList<FoundService> &services);
    // The browse stopped for good (the daemon went away, the type cannot be browsed).
    void failed(const QString &description);
};
