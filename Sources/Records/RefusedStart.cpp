/*
 * Stores a refused start in the shape of an ordinary run record and later recognises it by that
 * shape: one source whose failure begins with failurePrefix. Only the first record of the list is
 * examined, so a newer run hides an earlier refusal.
 */
#include "Records/RefusedStart.h"

RunRecord RefusedStart::record(const QDateTime &at, const QString &trigger, const QString &appName,
                               const QString &words) {
    // The counts keep their zeros; only the name and the failure are set.
    RunRecord::Source start;
    start.name = appName;
    start.failure = failurePrefix + words;
    return RunRecord::make(at, at, trigger, false, {start});
}

std::optional<QString> RefusedStart::latest(const QList<RunRecord> &newestFirst, const QString &trigger,
                                            const std::optional<QDateTime> &since) {
    if (newestFirst.isEmpty())
        return std::nullopt;
    const RunRecord &newest = newestFirst.first();
    if (newest.trigger != trigger || newest.sources.size() != 1 || !newest.sources.first().failure ||
        !newest.sources.first().failure->startsWith(failurePrefix))
        return std::nullopt;
    // A send that ran since has its own words.
    if (since && since->isValid() && newest.ended <= *since)
        return std::nullopt;
    return newest.sources.first().failure;
}
