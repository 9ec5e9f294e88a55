/*
 * Keeps the id pairs in a list searched from the front, so each incoming id appears once, in
 * first-insertion order, and every lookup or insert costs linear time.
 */
#include "TrevantaKit/SiteImport.h"

namespace TrevantaKit {

void SiteIdMapping::insert(const QUuid &incoming, const QUuid &stored) {
    for (Entry &entry : entries_) {
        if (entry.first == incoming) {
            entry.second = stored;
            return;
        }
    }
    entries_.append({incoming, stored});
}

std::optional<QUuid> SiteIdMapping::value(const QUuid &incoming) const {
    for (const Entry &entry : entries_) {
        if (entry.first == incoming)
            return entry.second;
    }
    return std::nullopt;
}

} // namespace TrevantaKit
