/*
 * Builds the fixed list once, on first use, and makes new ids from random UUIDs.
 */
#include "Settings/SlotID.h"

#include <QUuid>

const QList<SlotID> &SlotID::fixedIDs() {
    static const QList<SlotID> ids{destination(), source1(), source2(), source3()};
    return ids;
}

SlotID SlotID::makeNew() {
    return {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()};
}
