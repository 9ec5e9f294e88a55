/*
 * Turns verdicts into text with one switch, and text into verdicts by searching allCases() for a
 * match, so each name is spelled only once. A new verdict has to go into both the switch and
 * allCases(), or fromRawValue() will not find it.
 */
#include "Copy/DryRunVerdict.h"

QString DryRunVerdicts::rawValue(DryRunVerdict verdict) {
    switch (verdict) {
    case DryRunVerdict::wouldDelete:
        return QStringLiteral("wouldDelete");
    case DryRunVerdict::wouldCopyThenDelete:
        return QStringLiteral("wouldCopyThenDelete");
    case DryRunVerdict::wouldCopy:
        return QStringLiteral("wouldCopy");
    case DryRunVerdict::unchanged:
        return QStringLiteral("unchanged");
    case DryRunVerdict::tooNew:
        return QStringLiteral("tooNew");
    case DryRunVerdict::keptBackupNewer:
        return QStringLiteral("keptBackupNewer");
    }
    // Reached only by a value outside the named cases, such as one cast from an integer.
    return {};
}

std::optional<DryRunVerdict> DryRunVerdicts::fromRawValue(const QString &raw) {
    for (DryRunVerdict verdict : allCases()) {
        if (rawValue(verdict) == raw)
            return verdict;
    }
    return std::nullopt;
}

QList<DryRunVerdict> DryRunVerdicts::allCases() {
    return {DryRunVerdict::wouldDelete, DryRunVerdict::wouldCopyThenDelete,
            DryRunVerdict::wouldCopy,   DryRunVerdict::unchanged,
            DryRunVerdict::tooNew,      DryRunVerdict::keptBackupNewer};
}
