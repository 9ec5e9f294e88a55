#include "UI/Common/ScreenFit.h"

#include "UI/Common/ScreenChangeWatch.h"

#include "Platform/DockStruts.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QObject>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The screen's area less the strips its panels reserve, read from the X server: for a window manager
// that publishes no work area (i3), where Qt's available area is the whole screen and a window put at
// its top covered the bar. In logical pixels, each edge rounded inwards.
QRect clearOfDocks(const QScreen *screen, const QRect &area) {
    const auto struts = DockStruts::current();
    if (!struts || struts->second.isEmpty())
        return area;
    const qreal ratio = screen->devicePixelRatio();
    // Qt keeps a screen's top-left corner in the server's pixels and scales what lies beyond it.
    const QPoint origin = area.topLeft();
    const QRect native(origin, QSize(qRound(area.width() * ratio), qRound(area.height() * ratio)));
    const QRect free = DockStruts::freeArea(native, struts->first, struts->second);
    if (free == native || free.isEmpty())
        return area;
    const auto inwardsFrom = [ratio](int pixels, int from) {
        return from + int(std::ceil((pixels - from) / ratio));
    };
    const auto inwardsTo = [ratio](int pixels, int from) {
        return from + int(std::floor((pixels + 1 - from) / ratio)) - 1;
    };
    return QRect(QPoint(inwardsFrom(free.left(), origin.x()), inwardsFrom(free.top(), origin.y())),
                 QPoint(inwardsTo(free.right(), origin.x()), inwardsTo(free.bottom(), origin.y())))
        .intersected(area);
}

// The frame last learnt round a window of this process; until one is, room for a common title bar and
// borders.
QSize &learntFrameRoom() {
    static QSize room(12, 40);
    return room;
}

class ScreenFitFollower : public QObject {
public:
    static inline const QString name = QStringLiteral("screenFitFollower");

    explicit ScreenFitFollower(QWidget *window) : QObject(window) {
        setObjectName(name);
        window->installEventFilter(this);
        settle_.setSingleShot(true);
        settle_.setInterval(kBurstMs);
        connect(&settle_, &QTimer::timeout, this, [window] {
            if (window->isVisible())
                ScreenFit::keepOnScreen(window);
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Resize || type == QEvent::Show || type == QEvent::Move) && watched == parent()) {
            auto *window = static_cast<QWidget *>(watched);
            // The show event comes before the window is mapped: the last moment to give it a size
            // its frame-to-be fits around. A window given a place of its own keeps its size: resized
            // before it is framed, its place would be taken for the client area's.
            if (type == QEvent::Show && awaitsPlacement(window))
                ScreenFit::fitBeforeFraming(window);
            const QMargins frame = frameMargins(window);
            // A move is the person's or the window manager's and stays where it is, unless it comes
            // with a frame the window did not have before: the title bar is known only once the
            // window manager has framed the shown window, and with it the window may stand past the
            // taskbar or the screen's edge.
            const bool learntFrame = frame != lastFrame_;
            lastFrame_ = frame;
            if (!frame.isNull())
                learntFrameRoom() = QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
            // Under Wayland a resize of the compositor's own (a tiled window) is its size to keep: only
            // the floors give way, so that no floor holds the window past what the compositor shows.
            if (type == QEvent::Resize && event->spontaneous() && ScreenFit::sizesOnly()) {
                ScreenFit::fitMinimum(window, ScreenFit::availableArea(window).size());
                return QObject::eventFilter(watched, event);
            }
            if (window->isVisible() && (type != QEvent::Move || learntFrame) && !awaitsPlacement(window)) {
                // The window manager's own moves come in bursts while it reparents the window into its
                // frame, and in between Qt may know the frame only in part (its corner at the window's
                // own): a move asked then is counted from that corner, and puts the title bar past the
                // screen's edge. It is looked at once the burst is over.
                if (type == QEvent::Move && event->spontaneous())
                    settle_.start();
                else
                    ScreenFit::keepOnScreen(window);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A new window the window manager frames and places itself: moving it before its frame is known
    // would turn Qt's unplaced origin into a position of our own, which the window manager then
    // honours with the title bar above it (under a panel at the top, or past the screen's edge). It
    // is kept on the screen once the window manager has framed it, which moves it.
    static bool awaitsPlacement(const QWidget *window) {
        return !window->testAttribute(Qt::WA_Moved) && ScreenFit::framedLater(window);
    }

    static QMargins frameMargins(const QWidget *window) {
        const QRect inner = window->geometry();
        const QRect outer = window->frameGeometry();
        return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                outer.bottom() - inner.bottom()};
    }

    // Longer than the gaps between the window manager's answers while it frames a window.
    static constexpr int kBurstMs = 100;

    QMargins lastFrame_;
    QTimer settle_;
};

// A window made smaller to fit stays a pixel short of the free area's size: one whose frame fills the
// work area when it is mapped is taken for one too large by some window managers (xfwm4), which
// maximise it and from then on keep it at their size and place, whatever is asked.
const QSize fullAreaSlack(1, 1);

int slide(int start, int length, int areaStart, int areaLength) {
    if (length >= areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

} // namespace

namespace ScreenFit {

QRect keptWithin(const QRect &frame, const QRect &area) {
    if (!area.isValid())
        return frame;
    return {slide(frame.x(), frame.width(), area.x(), area.width()),
            slide(frame.y(), frame.height(), area.y(), area.height()), frame.width(), frame.height()};
}

QSize boundedSize(const QSize &wanted, const QSize &minimum, const QRect &area) {
    if (!area.isValid())
        return wanted;
    return {std::max(std::min(wanted.width(), area.width()), minimum.width()),
            std::max(std::min(wanted.height(), area.height()), minimum.height())};
}

QRect insideDevicePixels(const QRect &area, qreal ratio) {
    if (!area.isValid() || ratio == std::floor(ratio))
        return area;
    // Qt rounds each logical edge and size from the screen's pixels, and later each part of a window
    // (place, size, every frame margin) back to them one by one: together a frame fitted to the
    // rounded area can end a device pixel or two past the real one, under a panel or off the screen.
    // Two logical pixels each side take up the worst of those roundings.
    const int inset = 2;
    return area.adjusted(inset, inset, -inset, -inset);
}

bool sizesOnly() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool underXwayland(const QScreen *screen) {
    return screen && QGuiApplication::platformName() == QLatin1String("xcb") &&
           screen->name().startsWith(QLatin1String("XWAYLAND"));
}

QRect availableArea(const QScreen *screen) {
    if (!screen)
        return {};
    QRect area = screen->availableGeometry();
    // A Wayland compositor tells a client neither the work area nor its title bar: the area Qt gives
    // is the whole output. The room left for panels and a title bar (a top bar and a server-side title,
    // a bottom panel) keeps a window the client sizes itself inside what the compositor shows.
    if (sizesOnly() && area == screen->geometry())
        area.adjust(0, 0, -waylandRoom.width(), -waylandRoom.height());
    // Through Xwayland the compositor reports no work area either, nor the frame it draws round an X
    // window (its title bar above the window's own top): a window given the whole screen, or placed at
    // its top, had its title bar above the screen and covered the compositor's bar. The same room is
    // left, most of it at the top, where the bar and the title bar are.
    else if (underXwayland(screen) && area == screen->geometry())
        area.adjust(waylandRoom.width() / 2, waylandRoom.height() * 3 / 4, -waylandRoom.width() / 2,
                    -waylandRoom.height() / 4);
    else if (QGuiApplication::platformName() == QLatin1String("xcb") && area == screen->geometry())
        area = clearOfDocks(screen, area);
    return insideDevicePixels(area, screen->devicePixelRatio());
}

QRect availableArea(const QWidget *window) {
    const QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return availableArea(screen);
}

void fitMinimum(QWidget *window, const QSize &limit) {
    if (!window || !limit.isValid())
        return;
    const auto lowered = [&limit](QWidget *widget) {
        const QSize minimum = widget->minimumSize();
        const QSize bounded = minimum.boundedTo(limit);
        if (bounded != minimum)
            widget->setMinimumSize(bounded);
    };
    // The window's content carries the same floor as the window itself, however deep it sits (a
    // role's root view between the window and its content); a floor left on it would hold the
    // content at the old size, past the window's edge. What a scroll area holds may stay larger:
    // it scrolls.
    const std::function<void(QWidget *)> lowerWithin = [&](QWidget *parent) {
        for (QWidget *child : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isWindow())
                continue;
            lowered(child);
            if (!qobject_cast<QAbstractScrollArea *>(child))
                lowerWithin(child);
        }
    };
    lowerWithin(window);
    lowered(window);
}

QRect fittingArea(const QRect &area) {
    return area.adjusted(0, 0, -fullAreaSlack.width(), -fullAreaSlack.height());
}

bool framedLater(const QWidget *window) {
    if (!window || window->windowFlags().testFlag(Qt::FramelessWindowHint) ||
        window->frameGeometry() != window->geometry())
        return false;
    // A tool window (the full window without a taskbar entry) is framed and placed like any other.
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool)
        return false;
    // Only an X11 desktop has a window manager that frames windows after they are shown.
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void fitBeforeFraming(QWidget *window) {
    if (!window || !window->isWindow())
        return;
    const QRect area = availableArea(window);
    if (!area.isValid())
        return;
    const QSize limit = area.size() - learntFrameRoom() - fullAreaSlack;
    if (window->width() <= limit.width() && window->height() <= limit.height())
        return;
    fitMinimum(window, limit);
    const QSize inner = boundedSize(window->size(), window->minimumSize(), QRect(QPoint(0, 0), limit));
    if (inner != window->size())
        window->resize(inner);
}

void keepOnScreen(QWidget *window) {
    if (!window || !window->isWindow())
        return;
    const QRect area = availableArea(window);
    QRect frame = window->frameGeometry();
    if (area.isValid() && (frame.width() > area.width() || frame.height() > area.height())) {
        // A window larger than the free area (a size kept from a larger screen) gives way first, as
        // far as its minimum size lets it; its frame (title bar, borders) is part of what has to fit.
        const QSize margins = frame.size() - window->size();
        const QRect inside = area.adjusted(0, 0, -margins.width() - fullAreaSlack.width(),
                                           -margins.height() - fullAreaSlack.height());
        fitMinimum(window, inside.size());
        const QSize inner = boundedSize(window->size(), window->minimumSize(), inside);
        if (inner != window->size()) {
            window->resize(inner);
            frame = window->frameGeometry();
        }
    }
    const QRect kept = keptWithin(frame, area);
    if (kept.topLeft() != frame.topLeft())
        window->move(kept.topLeft());
}

void follow(QWidget *window) {
    // Found by name: the follower has no meta-object of its own, so a search by type would take any
    // child (a layout) for it and leave the window unfollowed.
    if (!window || window->findChild<QObject *>(ScreenFitFollower::name, Qt::FindDirectChildrenOnly))
        return;
    new ScreenFitFollower(window);
    ScreenChangeWatch::install(window);
}

} // namespace ScreenFit
