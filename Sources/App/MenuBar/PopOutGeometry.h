#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <optional>

// Sizes, places and stored values of the panel-size window, as plain functions. Global screen
// coordinates with y growing downwards; a window's place is its top-left corner.
namespace PopOutGeometry {

inline constexpr double minWidth = 300;
inline constexpr double maxWidth = 640;
inline constexpr double minHeight = 100;
// The height a window starts with before its content has been measured.
inline constexpr double startHeight = 300;
// Heights of 20 or less are not a measurement yet.
inline constexpr double measuredFloor = 20;

double clampWidth(double width);
// The content width from the stored ".width": a value above 0 clamped to 300…640, else the default.
double contentWidthFrom(const QVariant &stored, double defaultWidth);
// The user's height from the stored ".height": a value above 0, else none.
std::optional<double> userHeightFrom(const QVariant &stored);

// A point as "{x, y}" and back; text that is no point reads as (0, 0), no text as none.
QString pointText(const QPointF &point);
std::optional<QPointF> parsePoint(const std::optional<QString> &text);
// A size as "{width, height}".
QString sizeText(const QSizeF &size);
// The full window's stored size: at least 660 × 600; 848 × 672 when absent or unreadable.
QSizeF savedFullSize(const std::optional<QString> &text);

// Where a newly opened window's top-left corner goes: under the source window (its left edge, the
// drop distance below its top), else the saved place, else centred under the tray icon the drop
// distance below it, else centred on the main screen 80 below the top of its free area.
QPointF initialTopLeft(const std::optional<QRectF> &source, const std::optional<QPointF> &saved,
                       const std::optional<QRectF> &statusItem, const std::optional<QRectF> &mainAvailable,
                       double width, double dropDistance);
// The rectangle moved onto the first free screen area that it touches (else the first one): the
// right edge and the top edge are kept inside. No areas leaves it unchanged.
QRectF keepOnScreen(const QRectF &rect, const QList<QRectF> &availableAreas);

// The height a window takes for its content's natural height: while the user resizes, at least
// the current height; otherwise the user's height when it is at least the content's.
double fittedHeight(bool liveResize, double currentHeight, double contentHeight,
                    const std::optional<double> &userHeight);
// The size a window should have now: the content width and the natural height (the measured one,
// else the layout's, else 300), no lower than the user's height.
QSizeF fittingSize(double contentWidth, double contentHeight, double layoutHeight,
                   const std::optional<double> &userHeight);
// After a live resize: the clamped width, and the user's height when the height changed (kept
// when more than 2 above the content's, dropped otherwise).
struct ResizeOutcome {
    double contentWidth = 0;
    std::optional<double> userHeight;
    friend bool operator==(const ResizeOutcome &, const ResizeOutcome &) = default;
};
ResizeOutcome afterResize(const QSizeF &windowSize, double resizeStartHeight, double contentHeight,
                          const std::optional<double> &userHeight);
// During a live resize: the new content width when the window's clamped width differs by more than
// half a point.
std::optional<double> liveWidth(double windowWidth, double contentWidth);
// "small window resized to 420×301" or "small window back to its natural size (340×512)".
QString resizedLogLine(const QSizeF &size, bool natural);

// "Kestrune — Needs attention", or the title alone.
QString windowTitle(const QString &title, const std::optional<QString> &subtitle);

// The window's own close button in window coordinates (the place the desktop's title bar would
// give it), its centre, and how far the panel's header keeps clear of it.
QRectF closeButtonRect();
QPointF closeButtonCentre(const std::optional<QRectF> &closeButton);
struct HeaderInset {
    double leading = 0;
    double top = 0;
    friend bool operator==(const HeaderInset &, const HeaderInset &) = default;
};
HeaderInset headerInset(const std::optional<QRectF> &closeButton);

// A panel pulled down by more than 50 takes the window look.
bool tearOffWantsWindowLook(double startTop, double currentTop);

} // namespace PopOutGeometry
