#pragma once

#include "Settings/SetupState.h"

#include <QString>

// How far the setup has come, as the log line about it says.
class SetupStateText {
public:
    static QString of(SetupState state);
};
