#pragma once

#include "QuorLog/Log.h"

#include <QString>

// The copy engine's log category, and whether debug lines are wanted at all (their texts cost time on
// large trees).
namespace CopyLog {

inline QString category() {
    return QStringLiteral("copy");
}

inline bool debugEnabled() {
    return Log::shared().minimumLevel() >= LogLevel::debug;
}

} // namespace CopyLog
