/*
 * Holds the parts of the template model that need code: choosing a gravity from its XML text,
 * comparing attribute groups, reading a layer's z-index and providing a shared empty stamp
 * context.
 */
#include "QuorCore/QuorTemplate.h"

// Case is ignored, and a missing or unknown value means fill.
QuorGravity quorGravityFromXmlValue(const std::optional<QString> &xmlValue) {
    if (!xmlValue)
        return QuorGravity::fill;
    const QString lower = xmlValue->toLower();
    if (lower == QLatin1String("resizeaspect"))
        return QuorGravity::resizeAspect;
    if (lower == QLatin1String("resizeaspectfill"))
        return QuorGravity::resizeAspectFill;
    return QuorGravity::fill;
}

bool operator==(const QuorShadowAttrs &a, const QuorShadowAttrs &b) {
    // All fields count even when both shadows are disabled, so a differing blur alone makes them
    // unequal.
    return a.enabled == b.enabled && a.blur == b.blur && a.color == b.color &&
           a.offset.width() == b.offset.width() && a.offset.height() == b.offset.height();
}

bool operator==(const QuorBorderAttrs &a, const QuorBorderAttrs &b) {
    return a.enabled == b.enabled && a.clipsContent == b.clipsContent && a.color == b.color &&
           a.width == b.width;
}

bool operator==(const QuorBackgroundAttrs &a, const QuorBackgroundAttrs &b) {
    return a.enabled == b.enabled && a.color == b.color;
}

qint64 QuorLayer::zindex() const {
    // Compiles only while each payload type has a zindex member.
    return std::visit([](const auto &layer) { return layer.zindex; }, payload);
}

const QuorStampContext &QuorStampContext::empty() {
    // Made on the first call and then shared, so its time stays that of the first call.
    static const QuorStampContext context{std::nullopt, QDateTime::currentDateTime(), std::nullopt,
                                          std::nullopt, std::nullopt};
    return context;
}
