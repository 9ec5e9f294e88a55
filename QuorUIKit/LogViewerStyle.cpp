/*
 * Resolves the log viewer's colours, using red, blue and gray where a style leaves one unset, and
 * attaches styles to widgets through KitEnvironment under one shared key.
 */
#include "QuorUIKit/LogViewerStyle.h"

#include "QuorUIKit/KitEnvironment.h"

namespace {
constexpr const char *styleKey = "logViewerStyle";
}

const LogViewerStyle &LogViewerStyle::standard() {
    static const LogViewerStyle style;
    return style;
}

QColor LogViewerStyle::resolvedErrorColor() const {
    return errorColor.value_or(QColor(Qt::red));
}
QColor LogViewerStyle::resolvedInfoColor() const {
    return infoColor.value_or(QColor(Qt::blue));
}
QColor LogViewerStyle::resolvedDebugColor() const {
    return debugColor.value_or(QColor(Qt::gray));
}

void setLogViewerStyle(QWidget *view, const LogViewerStyle &style) {
    KitEnvironment::set(view, styleKey, style);
}

LogViewerStyle logViewerStyle(const QWidget *view) {
    // Without a stored style the shared default is returned, as a copy.
    return KitEnvironment::find<LogViewerStyle>(view, styleKey).value_or(LogViewerStyle::standard());
}
