/*
 * Turns the chevron's placement into a part order in which the spacer follows the label, pushing a
 * trailing chevron to the far end.
 */
#include "QuorUIKit/TappableDisclosureGroupStyle.h"

TappableDisclosureGroupStyle::HeaderOrder TappableDisclosureGroupStyle::headerOrder() const {
    if (placement == ChevronPlacement::trailing)
        return {{HeaderPart::label, HeaderPart::spacer, HeaderPart::chevron}};
    return {{HeaderPart::chevron, HeaderPart::label, HeaderPart::spacer}};
}
