/*
 * Translates a canvas destination's kind to text and back; matching is exact and case-sensitive,
 * and any other text gives no kind.
 */
#include "QuorCore/QuorCanvas.h"

std::optional<QuorCanvasDestination::Kind> QuorCanvasDestination::kindFromText(const QString &text) {
    if (text == QLatin1String("printer"))
        return Kind::printer;
    if (text == QLatin1String("filepath"))
        return Kind::filepath;
    return std::nullopt;
}

QString QuorCanvasDestination::text(Kind kind) {
    return kind == Kind::printer ? QStringLiteral("printer") : QStringLiteral("filepath");
}
