// The main of the X11 window tests: a private X server first (with a window manager where the build
// asks for one), then the application object on it. Listing the tests needs no server. Without a
// window manager, every window shown must lie inside its screen's available area.
#include "OnScreen.h"
#include "TempHome.h"
#include "X11Server.h"

#include <QApplication>
#include <QSize>
#include <QStringList>

#include <cstring>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    TempHome processHome;
    // The screen's size ("1024x600") where the run gives one.
    QSize screen(1600, 1000);
    const QStringList size = qEnvironmentVariable("KESTRUNE_TEST_SCREEN").split(QLatin1Char('x'));
    if (size.size() == 2 && size[0].toInt() > 0 && size[1].toInt() > 0)
        screen = QSize(size[0].toInt(), size[1].toInt());
#ifdef KESTRUNE_X11_TILING_WINDOW_MANAGER
    const auto manager = X11Server::WindowManager::i3;
#else
    const auto manager =
        KESTRUNE_X11_WINDOW_MANAGER ? X11Server::WindowManager::openbox : X11Server::WindowManager::none;
#endif
    if (!listing && X11Server::shared().start(screen, manager)) {
        qputenv("DISPLAY", X11Server::shared().display().toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        // Under a window manager a new window stands unplaced for a moment before it is framed and
        // placed; those tests check each window's settled frame themselves.
        if (!KESTRUNE_X11_WINDOW_MANAGER)
            OnScreen::watchEveryWindow();
        status = RUN_ALL_TESTS();
    }
    return status;
}
