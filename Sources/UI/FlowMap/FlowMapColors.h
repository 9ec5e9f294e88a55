#pragma once

#include "App/FlowMap/FlowStation.h"

#include <QColor>
#include <QPalette>

// The named colours the map is drawn in: the text colours of the palette with their secondary and
// tertiary shades, its accent, and fixed status colours.
struct FlowMapColors {
    QColor label;
    QColor secondaryLabel;
    QColor tertiaryLabel;
    QColor separator;
    QColor accent;
    QColor gray{0x8E, 0x8E, 0x93};
    QColor white{Qt::white};
    QColor red{0xFF, 0x3B, 0x30};
    QColor orange{0xFF, 0x95, 0x00};
    QColor brown{0xA2, 0x84, 0x5E};
    QColor blue{0x00, 0x7A, 0xFF};
    QColor green{0x34, 0xC7, 0x59};

    static FlowMapColors fromPalette(const QPalette &palette);

    // The colour with its alpha multiplied by the opacity.
    static QColor withOpacity(const QColor &color, double opacity);
    // The tint of a node's pictogram.
    QColor symbolTint(FlowStation::Status status) const;
    // The colour of the last line of a bubble.
    QColor bubbleLineColor(FlowStation::Status status) const;
};
