#pragma once

#include <QString>

#include <functional>
#include <source_location>

// Where a changed setting is written to the log. Settings sit below the admin lock, so the lock
// installs its own writer (which picks the "admin" category while a password is set); until
// then lines go to "settings".
namespace SettingChangeLog {
using Writer = std::function<void(const QString &line, std::source_location loc)>;

void log(const QString &line, std::source_location loc = std::source_location::current());
// An empty writer puts back the plain "settings" one.
void setWriter(Writer writer);
} // namespace SettingChangeLog
