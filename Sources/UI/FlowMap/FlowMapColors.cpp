/*
 * Derives the flow map's colours from a palette and picks one for a station's status. The label
 * shades are the text colour at lower opacity, so they follow light and dark palettes.
 */
#include "UI/FlowMap/FlowMapColors.h"

#include <algorithm>

FlowMapColors FlowMapColors::fromPalette(const QPalette &palette) {
    FlowMapColors colors;
    colors.label = palette.color(QPalette::WindowText);
    colors.secondaryLabel = withOpacity(colors.label, 0.55);
    colors.tertiaryLabel = withOpacity(colors.label, 0.3);
    colors.separator = withOpacity(colors.label, 0.12);
    colors.accent = palette.color(QPalette::Highlight);
    return colors;
}

QColor FlowMapColors::withOpacity(const QColor &color, double opacity) {
    QColor out = color;
    // Multiplies the opacity the colour already has instead of replacing it, so repeated calls add
    // up.
    out.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return out;
}

QColor FlowMapColors::symbolTint(FlowStation::Status status) const {
    switch (status) {
    case FlowStation::Status::ok:
        return green;
    case FlowStation::Status::warning:
        return orange;
    case FlowStation::Status::problem:
    case FlowStation::Status::late:
        return red;
    case FlowStation::Status::off:
        return tertiaryLabel;
    case FlowStation::Status::checking:
    case FlowStation::Status::unknown:
        // Neither good nor bad is known yet, so these stay neutral.
        break;
    }
    return secondaryLabel;
}

// With opaque text, an off node's line has an opacity of 0.55 × 0.5 = 0.275, against 0.3 for its
// pictogram.
QColor FlowMapColors::bubbleLineColor(FlowStation::Status status) const {
    // The pictogram's tint, but for a node that is off.
    if (status == FlowStation::Status::off)
        return withOpacity(secondaryLabel, 0.5);
    return symbolTint(status);
}
