/*
 * Reads the system's current time, in UTC whatever the local zone.
 */
#include "Platform/SystemClock.h"

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTimeUtc();
}
