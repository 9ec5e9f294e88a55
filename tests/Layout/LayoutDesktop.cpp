#include "LayoutDesktop.h"

#include "EventLoopWait.h"
#include "SwayServer.h"
#include "X11FramedPlace.h"
#include "X11Server.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

namespace {

QString describe(const QRect &r) {
    return QStringLiteral("%1×%2 at (%3, %4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Waits until sway has the window's frame and it has stood still for a moment; the frame then.
std::optional<QRect> settledSwayFrame(const QWidget *window) {
    std::optional<QRect> last;
    int same = 0;
    EventLoopWait::until(
        [&] {
            const std::optional<QRect> now = SwayServer::shared().frameRect(window->windowTitle());
            same = now && now == last ? same + 1 : 0;
            last = now;
            return same >= 3;
        },
        10000);
    return same >= 3 ? last : std::nullopt;
}

} // namespace

namespace LayoutDesktop {

Kind kind() {
    const QString name = qEnvironmentVariable("KESTRUNE_LAYOUT_DESKTOP");
    if (name == QLatin1String("xwayland"))
        return Kind::xwayland;
    if (name == QLatin1String("openbox"))
        return Kind::openbox;
    if (name == QLatin1String("i3"))
        return Kind::i3;
    return Kind::sway;
}

const char *name(Kind kind) {
    switch (kind) {
    case Kind::sway:
        return "sway";
    case Kind::xwayland:
        return "Xwayland in sway";
    case Kind::openbox:
        return "openbox";
    case Kind::i3:
        return "i3";
    }
    return "";
}

QString Screen::text() const {
    return QStringLiteral("%1×%2 at a scale of %3").arg(pixels.width()).arg(pixels.height()).arg(scale);
}

QList<Screen> screens() {
    if (kind() != Kind::sway) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return {Screen{screen->size() * screen->devicePixelRatio(), screen->devicePixelRatio()}};
    }
    QList<Screen> list;
    const QRegularExpression pattern(QStringLiteral("^(\\d+)x(\\d+)@([0-9.]+)$"));
    for (const QString &item :
         qEnvironmentVariable("KESTRUNE_LAYOUT_SCREENS").split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (const auto match = pattern.match(item); match.hasMatch())
            list << Screen{{match.captured(1).toInt(), match.captured(2).toInt()},
                           match.captured(3).toDouble()};
    if (!list.isEmpty())
        return list;
    for (const QSize size : {QSize(800, 600), QSize(1024, 600), QSize(1366, 768), QSize(1920, 1080)})
        for (const double scale : {1.0, 1.25, 1.5})
            list << Screen{size, scale};
    return list;
}

bool use(const Screen &screen) {
    if (kind() != Kind::sway)
        return true;
    if (!SwayServer::shared().setOutput(screen.pixels, screen.scale))
        return false;
    // Qt has the new output once its logical size is the one sway gives.
    const QSize logical(qRound(screen.pixels.width() / screen.scale),
                        qRound(screen.pixels.height() / screen.scale));
    return EventLoopWait::until(
        [&] {
            const QSize now = QGuiApplication::primaryScreen()->size();
            return qAbs(now.width() - logical.width()) <= 1 && qAbs(now.height() - logical.height()) <= 1;
        },
        10000);
}

std::optional<QString> misplaced(QWidget *window) {
    if (kind() == Kind::sway || kind() == Kind::xwayland) {
        const std::optional<QRect> frame = settledSwayFrame(window);
        const std::optional<QRect> free = SwayServer::shared().workspaceRect();
        if (!frame || !free)
            return QStringLiteral("sway does not know the window \"%1\"").arg(window->windowTitle());
        if (!free->contains(*frame))
            return QStringLiteral("its frame %1 is not inside the space sway's bar leaves, %2")
                .arg(describe(*frame), describe(*free));
        return std::nullopt;
    }
    // i3 publishes no frame extents: its frame is the window's outermost ancestor. A window without a
    // frame (the panel-size window, a popup the window manager never takes) is its own.
    std::optional<QRect> frame;
    const bool frameless =
        window->windowFlags().testFlag(Qt::FramelessWindowHint) || window->windowType() == Qt::Popup;
    if (kind() == Kind::i3 || frameless) {
        int same = 0;
        EventLoopWait::until(
            [&] {
                const std::optional<QRect> now = frameless ? X11Server::shared().windowRect(window->winId())
                                                           : FramedPlace::outermost(window->winId());
                same = now && now == frame ? same + 1 : 0;
                frame = now;
                return same >= 4;
            },
            10000);
    } else if (const std::optional<FramedPlace> place = FramedPlace::settled(window)) {
        frame = place->frame;
    }
    if (!frame)
        return QStringLiteral("the window manager did not frame it");
    const QScreen *screen = window->screen();
    const std::optional<QRect> area = X11Server::shared().workArea();
    const QRect free = area ? *area : QRect(QPoint(0, 0), screen->size() * screen->devicePixelRatio());
    // A popup is placed by the application in logical pixels, and Qt rounds its place and its size
    // to device pixels each on its own: at a fractional scale one pixel past the edge is no fault.
    const int slack = window->windowType() == Qt::Popup && !qFuzzyCompare(screen->devicePixelRatio(), 1.0);
    if (!free.adjusted(-slack, -slack, slack, slack).contains(*frame))
        return QStringLiteral("its frame %1 is not inside the free area %2")
            .arg(describe(*frame), describe(free));
    return std::nullopt;
}

} // namespace LayoutDesktop
