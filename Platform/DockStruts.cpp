/*
 * Works out how much of a screen is left beside the panels on an X11 desktop. read() walks the
 * upper window tree, picks the windows typed as docks and turns their reserved edges into
 * twelve-number struts; current() keeps that result for a short while, since the walk costs many
 * requests to the X server. freeArea() is plain arithmetic on a screen, the root size and such
 * struts, and needs no connection.
 */
#include "Platform/DockStruts.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// XCB replies are allocated with malloc and owned by the caller, so they are released with free
// and not with delete.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// How deep below the root window a panel's own window may stand (a window manager's frame, its dock
// container) and how many windows are looked at in all.
constexpr int kDeepest = 3;
constexpr int kMostWindows = 4096;

// Asks only for an atom that exists already (the 1 is only_if_exists). If no client has ever used
// the name, the result is XCB_ATOM_NONE, which tells read() that no window can carry that
// property.
xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The values of a 32-bit property, at most `count` of them.
QList<std::uint32_t> cardinals(xcb_connection_t *connection, xcb_get_property_cookie_t cookie) {
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr),
                                                &std::free);
    // A missing property comes back as a reply with format 0, so absent, failed and wrongly sized
    // properties all give an empty list.
    if (!reply || reply->format != 32)
        return {};
    // XCB reports the length in bytes and packs the values as 32 bits each, hence the division by
    // 4. The values are copied because they live inside the reply, which is freed on return.
    const int length = xcb_get_property_value_length(reply.get()) / 4;
    const auto *values = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    return QList<std::uint32_t>(values, values + std::max(0, length));
}

// Every window down to kDeepest below the root, the root left out.
QList<xcb_window_t> windowsBelow(xcb_connection_t *connection, xcb_window_t root) {
    QList<xcb_window_t> all;
    QList<xcb_window_t> level{root};
    // Goes down one level at a time. All queries of a level are sent before the first reply is
    // read, so a level costs about one round trip to the server and not one per window.
    for (int depth = 0; depth < kDeepest && !level.isEmpty() && all.size() < kMostWindows; ++depth) {
        QList<xcb_query_tree_cookie_t> cookies;
        for (const xcb_window_t window : level)
            cookies << xcb_query_tree(connection, window);
        QList<xcb_window_t> next;
        for (const xcb_query_tree_cookie_t cookie : cookies) {
            const Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(connection, cookie, nullptr),
                                                      &std::free);
            // A window may be destroyed between being listed and being queried; its query then
            // fails and only its children are left out.
            if (!reply)
                continue;
            const xcb_window_t *children = xcb_query_tree_children(reply.get());
            const int count = xcb_query_tree_children_length(reply.get());
            // Counting both lists keeps the total at or below kMostWindows even when one window
            // has a huge number of children.
            for (int i = 0; i < count && all.size() + next.size() < kMostWindows; ++i)
                next << children[i];
        }
        all += next;
        level = next;
    }
    return all;
}

} // namespace

// A strut holds the left, right, top and bottom widths, then a start and end along each of those
// edges in the same order. Widths and ranges are measured from the edges of the root window, which
// spans all monitors, so each strip is built in root coordinates and applied only if it touches
// this screen.
QRect DockStruts::freeArea(const QRect &screen, const QSize &root, const QList<Strut> &struts) {
    const auto clamp = [](std::uint32_t value, int most) {
        // Comparing as unsigned before the cast brings huge values from a client down to the
        // root's size instead of letting them turn negative.
        return int(std::min<std::uint32_t>(value, most));
    };
    const int width = root.width();
    const int height = root.height();
    QRect free = screen;
    for (const Strut &strut : struts) {
        const int left = clamp(strut[0], width);
        const int right = clamp(strut[1], width);
        const int top = clamp(strut[2], height);
        const int bottom = clamp(strut[3], height);
        const auto along = [&](std::uint32_t start, std::uint32_t end, int most) {
            const int from = clamp(start, most);
            // An end before its start is raised to the start, so the strip stays at least one
            // pixel long.
            return std::make_pair(from, std::max(from, clamp(end, most)));
        };
        if (left > 0) {
            const auto [from, to] = along(strut[4], strut[5], height);
            // Start and end are both inclusive, hence the + 1. Taking the larger of the two edges
            // means that panels on the same side overlap and do not add up: widths 30 and 50 leave
            // the area starting at 50.
            if (QRect(0, from, left, to - from + 1).intersects(screen))
                free.setLeft(std::max(free.left(), left));
        }
        if (right > 0) {
            const auto [from, to] = along(strut[6], strut[7], height);
            if (QRect(width - right, from, right, to - from + 1).intersects(screen))
                free.setRight(std::min(free.right(), width - right - 1));
        }
        if (top > 0) {
            const auto [from, to] = along(strut[8], strut[9], width);
            if (QRect(from, 0, to - from + 1, top).intersects(screen))
                free.setTop(std::max(free.top(), top));
        }
        // With a 3840x1080 root, a bottom strut of 40 over columns 0 to 1919 covers rows 1040 to
        // 1079. A screen on the left half gets 1039 as its last free row; one starting at column
        // 1920 is not touched and keeps its full height.
        if (bottom > 0) {
            const auto [from, to] = along(strut[10], strut[11], width);
            if (QRect(from, height - bottom, to - from + 1, bottom).intersects(screen))
                free.setBottom(std::min(free.bottom(), height - bottom - 1));
        }
    }
    return free;
}

// Returns nothing when there is no usable X11 connection, but a root size with an empty list when
// X11 is there and no panel reserves space; callers can tell the two apart.
std::optional<std::pair<QSize, QList<DockStruts::Strut>>> DockStruts::read() {
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return std::nullopt;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (!screens.rem || !screens.data)
        return std::nullopt;
    const xcb_window_t root = screens.data->root;
    const QSize rootSize(screens.data->width_in_pixels, screens.data->height_in_pixels);
    const xcb_atom_t type = atomNamed(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = atomNamed(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    const xcb_atom_t partial = atomNamed(connection, "_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t plain = atomNamed(connection, "_NET_WM_STRUT");
    QList<Strut> struts;
    if (type == XCB_ATOM_NONE || dock == XCB_ATOM_NONE)
        return std::make_pair(rootSize, struts);
    const QList<xcb_window_t> windows = windowsBelow(connection, root);
    // Requests go out for all windows first and the replies are read in the same order below, so
    // types and windows must stay index for index in step.
    QList<xcb_get_property_cookie_t> types;
    for (const xcb_window_t window : windows)
        types << xcb_get_property(connection, 0, window, type, XCB_ATOM_ATOM, 0, 16);
    QList<xcb_window_t> docks;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        // The type property is a list in order of preference, so the dock type is looked for
        // anywhere in it and not just in first place.
        if (cardinals(connection, types.at(i)).contains(dock))
            docks << windows.at(i);
    }
    for (const xcb_window_t window : docks) {
        const QList<std::uint32_t> full =
            partial == XCB_ATOM_NONE ? QList<std::uint32_t>()
                                     : cardinals(connection, xcb_get_property(connection, 0, window, partial,
                                                                              XCB_ATOM_CARDINAL, 0, 12));
        Strut strut{};
        if (full.size() >= 12) {
            std::copy(full.cbegin(), full.cbegin() + 12, strut.begin());
        } else {
            // The older strut reserves its strips along the whole edge.
            const QList<std::uint32_t> edges =
                plain == XCB_ATOM_NONE ? QList<std::uint32_t>()
                                       : cardinals(connection, xcb_get_property(connection, 0, window, plain,
                                                                                XCB_ATOM_CARDINAL, 0, 4));
            // A dock with neither form of strut reserves nothing and is passed over.
            if (edges.size() < 4)
                continue;
            // The ranges run to the last pixel, because ends are inclusive: on a root 1080 high
            // the left and right strips span rows 0 to 1079.
            strut = {edges[0], edges[1],
                     edges[2], edges[3],
                     0,        std::uint32_t(rootSize.height() - 1),
                     0,        std::uint32_t(rootSize.height() - 1),
                     0,        std::uint32_t(rootSize.width() - 1),
                     0,        std::uint32_t(rootSize.width() - 1)};
        }
        struts << strut;
    }
    return std::make_pair(rootSize, struts);
}

std::optional<std::pair<QSize, QList<DockStruts::Strut>>> DockStruts::current() {
    struct Cache {
        QElapsedTimer age;
        QList<QRect> screens;
        std::optional<std::pair<QSize, QList<Strut>>> struts;
    };
    // Shared by all callers and not locked, so calls belong on the GUI thread, where the screen
    // list is read as well.
    static Cache cache;
    QList<QRect> screens;
    if (qGuiApp) {
        for (const QScreen *screen : QGuiApplication::screens())
            screens << screen->geometry();
    }
    // Reads again on the first call, when the result is too old, or at once when a screen was
    // added, removed, moved or resized. A result of nothing is kept in the same way, so a session
    // without X11 does not retry on every call.
    if (!cache.age.isValid() || cache.age.hasExpired(freshForMilliseconds) || cache.screens != screens) {
        cache.struts = read();
        cache.screens = screens;
        cache.age.start();
    }
    return cache.struts;
}
