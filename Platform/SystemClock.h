/*
 * The Clock implementation that answers with the system's own time.
 */
#pragma once

#include "Platform/Clock.h"

class SystemClock : public Clock {
public:
    QDateTime now() const override;
};
