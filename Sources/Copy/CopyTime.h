#pragma once

#include <QtGlobal>

#include <ctime>

// Nanosecond arithmetic on file dates that never wraps round.
namespace CopyTime {

// Nanoseconds since 1970 of a file date; dates beyond about 1677 and 2262 stay at the far end.
qint64 nsOf(const struct timespec &ts);
// a − b, held within ±LLONG_MAX so that its absolute value can always be taken.
qint64 nsMinus(qint64 a, qint64 b);
// The moment `seconds` before `nowNs`; a span too long to count (or not a number) lies before every date,
// and a negative one counts as none.
qint64 cutoffBefore(qint64 nowNs, double seconds);
struct timespec timespecOf(qint64 ns);

} // namespace CopyTime
