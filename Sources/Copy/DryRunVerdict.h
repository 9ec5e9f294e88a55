#pragma once

#include <QList>
#include <QString>

#include <optional>

// What a real run with the same rules would do with one file.
enum class DryRunVerdict { wouldDelete, wouldCopyThenDelete, wouldCopy, unchanged, tooNew, keptBackupNewer };

namespace DryRunVerdicts {
// The case name ("wouldDelete", …).
QString rawValue(DryRunVerdict verdict);
// Exactly one of the six case names (case-sensitive), else nothing.
std::optional<DryRunVerdict> fromRawValue(const QString &raw);
// Every verdict in declaration order.
QList<DryRunVerdict> allCases();
} // namespace DryRunVerdicts
