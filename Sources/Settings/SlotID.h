#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The identifier of a folder slot: "destination", "source1" to "source3", or the upper-case
// UUID text of a source added later. Compared exactly, by its text.
struct SlotID {
    QString raw;

    static SlotID destination() { return {QStringLiteral("destination")}; }
    static SlotID source1() { return {QStringLiteral("source1")}; }
    static SlotID source2() { return {QStringLiteral("source2")}; }
    static SlotID source3() { return {QStringLiteral("source3")}; }
    // "destination", "source1", "source2", "source3", in that order.
    static const QList<SlotID> &fixedIDs();
    // A new random UUID in upper-case text, 36 characters.
    static SlotID makeNew();

    const SlotID &id() const { return *this; }

    friend bool operator==(const SlotID &, const SlotID &) = default;
};

inline size_t qHash(const SlotID &id, size_t seed = 0) noexcept {
    return qHash(id.raw, seed);
}
