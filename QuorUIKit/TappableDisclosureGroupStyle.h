#pragma once

#include <QMetaType>

class QWidget;

// The look of an expandable section whose whole header row opens and closes it: the chevron
// stands before the label or at the far end of the row.
struct TappableDisclosureGroupStyle {
    enum class ChevronPlacement { leading, trailing };

    ChevronPlacement placement = ChevronPlacement::leading;

    // The chevron ("chevron.right") turns a quarter clockwise, pointing down, while expanded.
    static double chevronRotation(bool isExpanded) { return isExpanded ? 90.0 : 0.0; }

    // The header's parts from the leading edge; the spacer stretches the row to the full width.
    enum class HeaderPart { chevron, label, spacer };
    struct HeaderOrder {
        HeaderPart parts[3];
    };
    HeaderOrder headerOrder() const;

    bool operator==(const TappableDisclosureGroupStyle &) const = default;
};
Q_DECLARE_METATYPE(TappableDisclosureGroupStyle)
