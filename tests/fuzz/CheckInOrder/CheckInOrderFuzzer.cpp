// The order in which the check-in scanner lists the stations, by the keys of their check-in files
// (names another computer chose): a sort needs a comparison that is a strict weak order, so for any
// names it must be irreflexive, antisymmetric and transitive, and sorting must give an ordered list.
#include "FuzzCheck.h"

#include "QuorLog/Log.h"
#include "RemoteStation/CheckInScanner.h"

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // One name a line, as many as a cubic check stays quick for.
    QStringList names = QString::fromUtf8(FuzzCheck::bytes(data, size)).split(QLatin1Char('\n'));
    if (names.size() > 12)
        names.resize(12);
    const auto sign = [](const QString &a, const QString &b) { return CheckInScanner::finderCompare(a, b); };
    for (const QString &a : names) {
        FuzzCheck::require(sign(a, a) == 0 && !CheckInScanner::finderOrder(a, a),
                           "a name is not before itself");
        for (const QString &b : names) {
            FuzzCheck::require(sign(a, b) == -sign(b, a), "two names compare the same both ways round");
            for (const QString &c : names) {
                if (sign(a, b) <= 0 && sign(b, c) <= 0)
                    FuzzCheck::require(sign(a, c) <= 0, "the comparison is transitive");
                if (CheckInScanner::finderOrder(a, b) && CheckInScanner::finderOrder(b, c))
                    FuzzCheck::require(CheckInScanner::finderOrder(a, c), "the order is transitive");
            }
        }
    }
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(), CheckInScanner::finderOrder);
    FuzzCheck::require(std::is_sorted(sorted.cbegin(), sorted.cend(), CheckInScanner::finderOrder),
                       "sorted names are in order");
    return 0;
}
