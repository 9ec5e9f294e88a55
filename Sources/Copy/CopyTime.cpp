#include "Copy/CopyTime.h"

#include <algorithm>
#include <climits>
#include <cmath>

// Dates beyond about 1677 and 2262 do not fit in nanoseconds; they stay at the far end instead of
// wrapping round, so a file dated in the far future is never taken for an old one.
qint64 CopyTime::nsOf(const struct timespec &ts) {
    qint64 ns = 0;
    if (__builtin_mul_overflow(static_cast<qint64>(ts.tv_sec), qint64(1'000'000'000), &ns) ||
        __builtin_add_overflow(ns, static_cast<qint64>(ts.tv_nsec), &ns))
        return ts.tv_sec < 0 ? LLONG_MIN : LLONG_MAX;
    return ns;
}

qint64 CopyTime::nsMinus(qint64 a, qint64 b) {
    qint64 out = 0;
    if (__builtin_sub_overflow(a, b, &out))
        return b < 0 ? LLONG_MAX : -LLONG_MAX;
    return std::max(out, -LLONG_MAX);
}

qint64 CopyTime::cutoffBefore(qint64 nowNs, double seconds) {
    const double ns = seconds * 1e9;
    if (!(ns < 9.0e18))
        return LLONG_MIN;
    return nsMinus(nowNs, static_cast<qint64>(std::llround(std::max(ns, 0.0))));
}

struct timespec CopyTime::timespecOf(qint64 ns) {
    struct timespec ts {};
    qint64 sec = ns / 1'000'000'000;
    qint64 rest = ns % 1'000'000'000;
    if (rest < 0) {
        rest += 1'000'000'000;
        sec -= 1;
    }
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rest);
    return ts;
}
