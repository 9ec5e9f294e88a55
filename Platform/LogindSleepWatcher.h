#pragma once

#include "Platform/SleepWatcher.h"

// logind's PrepareForSleep(false) on the system bus, which it sends after a resume. Without a
// system bus it stays silent.
class LogindSleepWatcher : public SleepWatcher {
    Q_OBJECT
public:
    explicit LogindSleepWatcher(QObject *parent = nullptr);

private slots:
    void prepareForSleep(bool sleeping);
};
