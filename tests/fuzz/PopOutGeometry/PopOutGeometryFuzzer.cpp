// The small windows' stored places and sizes ("popOutWindow.topLeft", ".width", ".height" and the
// full window's size), read back from the defaults, and the share names of mounted volumes.
#include "FuzzCheck.h"

#include "App/FlowMap/FlowActions.h"
#include "App/MenuBar/PopOutGeometry.h"

#include <cmath>

// Each reader gets the same decoded text, directly or wrapped in a QVariant, and no state passes
// from one check to the next. Bytes that are not valid UTF-8 become replacement characters, so
// every input reaches all the readers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(FuzzCheck::bytes(data, size));

    if (const std::optional<QPointF> point = PopOutGeometry::parsePoint(text)) {
        FuzzCheck::require(std::isfinite(point->x()) && std::isfinite(point->y()),
                           "a stored point is finite");
        (void)PopOutGeometry::pointText(*point);
    }

    // This reader returns a plain size, not an optional, so text it cannot use must still give at
    // least 660 by 600. Infinity would pass the two comparisons, hence the finite checks.
    const QSizeF full = PopOutGeometry::savedFullSize(text);
    FuzzCheck::require(std::isfinite(full.width()) && std::isfinite(full.height()) && full.width() >= 660 &&
                           full.height() >= 600,
                       "the full window's stored size is finite and not below its least");

    const double width = PopOutGeometry::contentWidthFrom(QVariant(text), 340);
    // 340 is the fallback passed in above, accepted by itself so that the check does not depend on
    // where the limits lie.
    FuzzCheck::require(width == 340 ||
                           (width >= PopOutGeometry::minWidth && width <= PopOutGeometry::maxWidth),
                       "a stored width is the default or within the limits");
    if (const std::optional<double> height = PopOutGeometry::userHeightFrom(QVariant(text)))
        FuzzCheck::require(std::isfinite(*height) && *height > 0, "a stored height is finite and positive");

    (void)FlowActions::shareName(text);
    return 0;
}
