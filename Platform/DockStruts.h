#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <optional>

// The strips that desktop panels (dock windows) reserve along the screen's edges, read from the X
// server itself: a window manager that publishes no work area (i3) leaves its bar's strip for the
// application to find, and a window put over it would cover the bar. In the X server's pixels. Main
// thread.
class DockStruts {
public:
    // A window's partial strut: left, right, top, bottom, then the start and end of each strip along
    // its edge (left and right in y, top and bottom in x).
    using Strut = std::array<std::uint32_t, 12>;

    // The part of `screen` that none of the struts' strips covers, in a root window of `root`'s size.
    // A strip that misses the screen leaves it whole; the strips are clamped to the root window.
    static QRect freeArea(const QRect &screen, const QSize &root, const QList<Strut> &struts);
    // The struts of the dock windows the X server holds, with the root window's size; none when the
    // application is on no X server or the server does not answer.
    static std::optional<std::pair<QSize, QList<Strut>>> read();
    // What read() gave at most `freshFor` ago, while the screens are as they were then; read again
    // otherwise. Looking through the server's windows for every placement would cost a round of
    // requests each time, and a panel that shows or moves later is seen within the bound.
    static std::optional<std::pair<QSize, QList<Strut>>> current();
    static constexpr int freshForMilliseconds = 500;
};
