#pragma once

#include <QColor>
#include <QMetaType>

#include <optional>

class QWidget;

enum class KitColorScheme { light, dark };

// Optional overrides of the log viewer's look; every absent field keeps the viewer's default.
struct LogViewerStyle {
    // The whole view's background; absent: the palette's text background.
    std::optional<QColor> background;
    // Forces a light or dark palette on the view; absent: the palette it was given.
    std::optional<KitColorScheme> colorScheme;
    // The accent of the view's controls; absent: none set.
    std::optional<QColor> tint;
    std::optional<QColor> errorColor;
    std::optional<QColor> infoColor;
    std::optional<QColor> debugColor;

    // Every field absent.
    static const LogViewerStyle &standard();

    QColor resolvedErrorColor() const;
    QColor resolvedInfoColor() const;
    QColor resolvedDebugColor() const;

    bool operator==(const LogViewerStyle &) const = default;
};
Q_DECLARE_METATYPE(LogViewerStyle)

// Sets the log viewer style of `view` and every log viewer inside it.
void setLogViewerStyle(QWidget *view, const LogViewerStyle &style);
// The style in effect at `view`: its own or its nearest ancestor's, else the standard one.
LogViewerStyle logViewerStyle(const QWidget *view);
