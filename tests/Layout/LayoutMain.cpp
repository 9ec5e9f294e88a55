// The main of the layout tests: the desktop the run names (KESTRUNE_LAYOUT_DESKTOP) first, then the
// application object on it. "sway": a private headless sway, the application on Qt's Wayland
// platform; "xwayland": the same sway, the application on X11 through sway's Xwayland; "openbox" and
// "i3": a private Xvfb with that window manager. The screen's size comes from KESTRUNE_TEST_SCREEN, a
// scale on X11 from QT_SCALE_FACTOR; under native sway the test gives the output every size and scale
// itself. Listing the tests needs no desktop.
#include "LayoutDesktop.h"
#include "SwayServer.h"
#include "TempHome.h"
#include "X11Server.h"

#include <QApplication>
#include <QSize>
#include <QStringList>

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define KESTRUNE_LEAK_CHECK_BEFORE_TEARDOWN 1
#endif
#endif

namespace {

bool startDesktop(LayoutDesktop::Kind kind, const QSize &screen) {
    switch (kind) {
    case LayoutDesktop::Kind::sway:
    case LayoutDesktop::Kind::xwayland: {
        const bool x = kind == LayoutDesktop::Kind::xwayland;
        if (!SwayServer::shared().start(screen, x)) {
            std::fprintf(stderr, "no sway: %s\n", SwayServer::shared().problem().toUtf8().constData());
            return false;
        }
        qputenv("WAYLAND_DISPLAY", SwayServer::shared().socket().toUtf8());
        if (x) {
            qputenv("DISPLAY", SwayServer::shared().xDisplay().toUtf8());
            qputenv("QT_QPA_PLATFORM", "xcb");
        } else {
            qunsetenv("DISPLAY");
            qputenv("QT_QPA_PLATFORM", "wayland");
        }
        return true;
    }
    case LayoutDesktop::Kind::openbox:
    case LayoutDesktop::Kind::i3:
        if (!X11Server::shared().start(screen, kind == LayoutDesktop::Kind::i3
                                                   ? X11Server::WindowManager::i3
                                                   : X11Server::WindowManager::openbox)) {
            std::fprintf(stderr, "no Xvfb with %s\n", kind == LayoutDesktop::Kind::i3 ? "i3" : "openbox");
            return false;
        }
        qputenv("DISPLAY", X11Server::shared().display().toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();
    TempHome processHome;
    QSize screen(1024, 600);
    const QStringList size = qEnvironmentVariable("KESTRUNE_TEST_SCREEN").split(QLatin1Char('x'));
    if (size.size() == 2 && size[0].toInt() > 0 && size[1].toInt() > 0)
        screen = QSize(size[0].toInt(), size[1].toInt());
    // Not skipped: each of these desktops is one a person uses.
    if (!startDesktop(LayoutDesktop::kind(), screen))
        return 1;
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
#ifdef KESTRUNE_LEAK_CHECK_BEFORE_TEARDOWN
        // As in the Wayland window tests: checked while the connection to the compositor is up.
        __lsan_do_leak_check();
#endif
    }
    return status;
}
