#pragma once

#include <QString>

// What started a backup run.
enum class RunTrigger { manual, schedule, repeat };

namespace RunTriggers {
// "manual", "schedule" or "repeat".
QString text(RunTrigger trigger);
// Exact, case-sensitive; any other text is a manual run.
RunTrigger fromText(const QString &text);
} // namespace RunTriggers
