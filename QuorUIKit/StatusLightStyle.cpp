/*
 * Supplies the ready-made styles and passes a chosen one down the widget tree. Setting stores it
 * in KitEnvironment under one key; the lookup uses the same key and falls back to the standard
 * style when nothing is found.
 */
#include "QuorUIKit/StatusLightStyle.h"

#include "QuorUIKit/KitEnvironment.h"

namespace {
constexpr const char *statusLightStyleKey = "statusLightStyle";
}

const StatusLightStyle &StatusLightStyle::standard() {
    // Built on the first call, so neon and still can start from it whatever the order of calls.
    static const StatusLightStyle style;
    return style;
}

const StatusLightStyle &StatusLightStyle::neon() {
    static const StatusLightStyle style = [] {
        StatusLightStyle s = standard();
        s.readyColor = QColor::fromRgbF(57.0f / 255.0f, 1.0f, 20.0f / 255.0f, 1.0f);
        return s;
    }();
    return style;
}

const StatusLightStyle &StatusLightStyle::still() {
    static const StatusLightStyle style = standard().withoutMotion();
    return style;
}

StatusLightStyle StatusLightStyle::withoutMotion() const {
    StatusLightStyle s = *this;
    s.busyRing = false;
    s.problemThrob = false;
    s.colorFade = false;
    return s;
}

void setStatusLightStyle(QWidget *view, const StatusLightStyle &style) {
    KitEnvironment::set(view, statusLightStyleKey, style);
}

StatusLightStyle statusLightStyle(const QWidget *view) {
    return KitEnvironment::find<StatusLightStyle>(view, statusLightStyleKey)
        .value_or(StatusLightStyle::standard());
}
