/*
 * Turns a text tint into a colour: the named tints ignore the palette, and only the fallback reads
 * it.
 */
#include "UI/RemoteStation/RemoteTints.h"

#include "UI/Common/Tints.h"

namespace RemoteTints {

QColor color(RemoteStationTexts::Tint tint, const QPalette &palette) {
    using Tint = RemoteStationTexts::Tint;
    switch (tint) {
    case Tint::gray:
        return Tints::gray();
    case Tint::yellow:
        return Tints::yellow();
    case Tint::green:
        return Tints::green();
    case Tint::red:
        return Tints::red();
    case Tint::orange:
        return Tints::orange();
    case Tint::none:
        break;
    }
    // Reached by none, and by any value that matches no case.
    return Tints::secondary(palette);
}

} // namespace RemoteTints
