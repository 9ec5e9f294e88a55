/*
 * Runs trayer as a child process along one screen edge and waits until Qt's available geometry
 * shows the strip as taken. Both ways of making a panel go through the same start routine and
 * differ in the thickness they pass and in the test that decides when the strip counts as
 * reserved. A failure throws nothing: it leaves the success flag false, so callers check that
 * first. The destructor ends the process and waits for the area to grow back.
 */
#include "X11Panel.h"

#include "EventLoopWait.h"
#include "X11Server.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace {

const QString kTrayer = QStringLiteral("/usr/bin/trayer");

QRect screenArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QRect screenRect() {
    return QGuiApplication::primaryScreen()->geometry();
}

} // namespace

const char *X11Panel::name(Edge edge) {
    switch (edge) {
    case Edge::top:
        return "top";
    case Edge::left:
        return "left";
    case Edge::right:
        return "right";
    case Edge::bottom:
        return "bottom";
    }
    return "";
}

// Works on the rectangle alone, without asking the screen: 1600x1000 at the origin with a top
// strip of 30 gives y 30 and height 970.
QRect X11Panel::freeArea(const QRect &screen, Edge edge, int thickness) {
    switch (edge) {
    case Edge::top:
        return screen.adjusted(0, thickness, 0, 0);
    case Edge::left:
        return screen.adjusted(thickness, 0, 0, 0);
    case Edge::right:
        return screen.adjusted(0, 0, -thickness, 0);
    case Edge::bottom:
        return screen.adjusted(0, 0, 0, -thickness);
    }
    return screen;
}

X11Panel::X11Panel(Edge edge, int thickness) {
    const QRect wanted = freeArea(screenRect(), edge, thickness);
    // The panel's strip is given in the screen's logical pixels (as Qt reports the free area); trayer
    // counts the X server's, which a scale factor makes more.
    const int pixels = qRound(thickness * QGuiApplication::primaryScreen()->devicePixelRatio());
    // The match is exact, so a strip reserved by anything else on this screen also keeps the panel
    // from becoming ok.
    start(edge, pixels, [wanted] { return screenArea() == wanted; });
}

std::unique_ptr<X11Panel> X11Panel::inDevicePixels(Edge edge, int pixels) {
    // The default constructor is private, which std::make_unique could not reach.
    std::unique_ptr<X11Panel> panel(new X11Panel);
    panel->start(edge, pixels, [edge] {
        const QRect area = screenArea();
        const QRect screen = screenRect();
        switch (edge) {
        case Edge::top:
            return area.top() > screen.top();
        case Edge::left:
            return area.left() > screen.left();
        case Edge::right:
            return area.right() < screen.right();
        case Edge::bottom:
            return area.bottom() < screen.bottom();
        }
        return false;
    });
    return panel;
}

void X11Panel::start(Edge edge, int pixels, const std::function<bool()> &reserved) {
    if (!QFileInfo(kTrayer).isExecutable())
        return;
    // On a busy machine a panel started while the window manager was still settling sometimes never
    // gets its edge reserved; a fresh start then does. Three tries at most.
    for (int attempt = 0; attempt < 3 && !ok_; ++attempt) {
        // Does nothing on the first try; later it ends the panel whose strip never showed.
        stop();
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), X11Server::shared().display());
        process->setProcessEnvironment(environment);
        process->setProgram(kTrayer);
        // Along the whole edge; "height" is the panel's thickness whichever edge it is on.
        process->setArguments(
            {QStringLiteral("--edge"), QString::fromLatin1(name(edge)), QStringLiteral("--align"),
             QStringLiteral("right"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
             QStringLiteral("--SetPartialStrut"), QStringLiteral("true"), QStringLiteral("--expand"),
             QStringLiteral("false"), QStringLiteral("--widthtype"), QStringLiteral("percent"),
             QStringLiteral("--width"), QStringLiteral("100"), QStringLiteral("--heighttype"),
             QStringLiteral("pixel"), QStringLiteral("--height"), QString::number(pixels)});
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start();
        if (!process->waitForStarted(30000))
            return;
        // Handed over before the wait, so that stop() can end the process even when the strip is
        // never reserved.
        process_ = std::move(process);
        ok_ = EventLoopWait::until(reserved, 20000);
    }
}

void X11Panel::stop() {
    if (!process_)
        return;
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(2000);
    }
    process_.reset();
    // The result is ignored: if the area stays reduced, teardown goes on after the time limit.
    EventLoopWait::until([] { return screenArea() == screenRect(); }, 10000);
}

X11Panel::~X11Panel() {
    stop();
}
