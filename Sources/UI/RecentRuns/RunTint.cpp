/*
 * Turns a text tint into a colour: plain, secondary and tertiary depend on the given palette, the
 * named colours do not.
 */
#include "UI/RecentRuns/RunTint.h"

#include "UI/Common/Tints.h"

namespace RunTint {

QColor color(RunTexts::Tint tint, const QPalette &palette) {
    switch (tint) {
    case RunTexts::Tint::plain:
        return Tints::primary(palette);
    case RunTexts::Tint::secondary:
        return Tints::secondary(palette);
    case RunTexts::Tint::tertiary:
        return Tints::tertiary(palette);
    case RunTexts::Tint::green:
        return Tints::green();
    case RunTexts::Tint::orange:
        return Tints::orange();
    case RunTexts::Tint::red:
        return Tints::red();
    }
    // Reached only by a value outside the cases above, which is then drawn as plain.
    return Tints::primary(palette);
}

} // namespace RunTint
