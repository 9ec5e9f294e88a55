#pragma once

#include "Settings/SlotID.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Where the launch beacon's windows go and what its status bubble lists. Global screen coordinates
// with y growing downwards.
namespace LaunchBeaconLayout {

inline constexpr double launchBubbleWidth = 250;
inline constexpr double launchBubbleHeight = 74;
inline constexpr double statusBubbleWidth = 330;
inline constexpr double ringSize = 64;
inline constexpr int launchHoldMs = 3600;
inline constexpr int statusHoldMs = 3000;
inline constexpr int problemExtraHoldMs = 5000;
inline constexpr int fadeInMs = 350;
inline constexpr int fadeOutMs = 600;
inline constexpr int clickFadeMs = 200;
inline constexpr int lookIntervalMs = 200;
// Looks with attempt 0 to 25.
inline constexpr int lastAttempt = 25;
inline constexpr int rowLimit = 6;

// The status bubble's rows: the destination, "source1" and every switched-on slot, all of them up
// to six; beyond that the unavailable ones first, then the others in order up to six rows.
struct Rows {
    QList<SlotID> rows;
    int leftOut = 0;
    friend bool operator==(const Rows &, const Rows &) = default;
};
Rows statusBubbleRows(const QList<SlotID> &slotIDs, const std::function<bool(const SlotID &)> &enabled,
                      const std::function<bool(const SlotID &)> &unavailable);
// (rows + 1 with a "more" line) × 17.5 + 52, plus 16 with a problem; 122 without a model.
double statusBubbleHeight(int rowCount, int leftOut, bool anyUnavailable, bool hasModel);
// "…and <n> more OK".
QString moreLine(int leftOut);
inline const QString clickHint = QStringLiteral("Click to open Kestrune");
inline const QString runningTitle = QStringLiteral("Kestrune is running");
inline const QString launchSubtitle = QStringLiteral("Backups and settings are up here.");

// A tray icon counts once it lies on a screen (its middle inside some screen); any x, also a
// negative one on a screen to the left of the primary.
bool itemIsOnScreen(const QRectF &item, const QList<QRectF> &screenFrames);

// The 64-point ring centred on the icon.
QRectF ringFrame(const QRectF &item);
// The bubble 2 below the icon, centred under it but 8 inside the free area of the screen that the
// icon is on; above the icon instead where the free area has no room below it (a tray at the bottom
// of the screen), and never past the free area's top or bottom. `arrowX` keeps the arrow's tip at the
// icon; `below` says which side the bubble is on, so the arrow points up (below) or down (above).
// An icon beside the free area (a panel on the left or the right) gets the bubble beside it instead.
// How far the bubbles' arrow stands out of their body.
inline constexpr double arrowDepth = 8;
struct Bubble {
    QRectF frame;
    double arrowX = 0;
    bool below = true;
    // A tray along the left or the right edge of the screen: the bubble stands beside the icon, its
    // arrow on the side facing it (pointing left at an icon on its left), its tip `arrowY` from the
    // bubble's top. The arrow's depth then counts in the width instead of the height.
    enum class Beside { no, right, left };
    Beside beside = Beside::no;
    double arrowY = 0;
};
struct Screen {
    QRectF frame;
    QRectF available;
};
Bubble bubbleFrame(const QRectF &item, double width, double height, const QList<Screen> &screens);

// The desktop notification that stands in for the bubbles where windows cannot be placed.
struct Notice {
    QString title;
    QString body;
    friend bool operator==(const Notice &, const Notice &) = default;
};
// The status bubble's lines (one per row, the "more" line, the click hint) or the launch bubble's.
Notice notice(bool status, const QStringList &rowLines, int leftOut, bool anyUnavailable);

} // namespace LaunchBeaconLayout
