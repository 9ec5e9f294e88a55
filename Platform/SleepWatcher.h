#pragma once

#include <QObject>

// Tells when the machine has woken from sleep. This base never signals by itself; the Linux one
// listens to logind.
class SleepWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void woke();
};
