#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

// A window's client area as the X server has it and the frame the window manager put round it (the
// client widened by the frame extents it published): read from outside the application, in the X
// server's own pixels.
struct FramedPlace {
    QRect client;
    QRect frame;

    static std::optional<FramedPlace> of(WId window);
    // Once the window manager has framed the window and nothing has moved it for a moment; none if
    // that does not happen in time.
    static std::optional<FramedPlace> settled(QWidget *window);
    // The window's outermost ancestor below the root window, where the window manager publishes no
    // frame extents (i3): the frame it put round the window. None when the X server does not say.
    static std::optional<QRect> outermost(WId window);
    // "W×H at (X, Y)", for failure messages.
    static QString text(const QRect &rect);
};
