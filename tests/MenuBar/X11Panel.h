#pragma once

#include <QProcess>
#include <QRect>

#include <functional>
#include <memory>

// A desktop panel (trayer) along one edge of the test's X server that reserves its strip the way a
// desktop's own panel does (a dock window with a partial strut); the window manager turns the strip
// into the work area, which Qt reports as the screen's available geometry. Gone with the object.
class X11Panel {
public:
    enum class Edge { top, left, right, bottom };

    X11Panel(Edge edge, int thickness);
    // A panel as thick as the given number of the X server's own pixels, whatever the scale: at a
    // fractional scale its strip is no whole number of logical pixels. Ok once the free area Qt
    // reports has shrunk at that edge.
    static std::unique_ptr<X11Panel> inDevicePixels(Edge edge, int pixels);
    ~X11Panel();
    X11Panel(const X11Panel &) = delete;
    X11Panel &operator=(const X11Panel &) = delete;

    // The panel runs and the screen's available area leaves its strip out.
    bool ok() const { return ok_; }
    // The work area the panel leaves free on the given screen.
    static QRect freeArea(const QRect &screen, Edge edge, int thickness);
    static const char *name(Edge edge);

private:
    X11Panel() = default;
    // Starts trayer with a strip of that many of the server's pixels; ok once `reserved` holds.
    void start(Edge edge, int pixels, const std::function<bool()> &reserved);
    // Ends the panel, if one runs, and waits for its edge to be given back.
    void stop();

    std::unique_ptr<QProcess> process_;
    bool ok_ = false;
};
