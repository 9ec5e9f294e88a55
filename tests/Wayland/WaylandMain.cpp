// The main of the Wayland window tests: a private headless sway first, then the application object on
// it over the Wayland platform. Listing the tests needs no compositor.
#include "SwayServer.h"
#include "TempHome.h"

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

int main(int argc, char **argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();
    TempHome processHome;
    QSize output(1024, 600);
    const QStringList size = qEnvironmentVariable("KESTRUNE_TEST_SCREEN").split(QLatin1Char('x'));
    if (size.size() == 2 && size[0].toInt() > 0 && size[1].toInt() > 0)
        output = QSize(size[0].toInt(), size[1].toInt());
    if (!SwayServer::shared().start(output)) {
        // Not skipped: these windows are what a Debian desktop shows by default.
        std::fprintf(stderr, "no Wayland compositor: %s\n",
                     SwayServer::shared().problem().toUtf8().constData());
        return 1;
    }
    qputenv("WAYLAND_DISPLAY", SwayServer::shared().socket().toUtf8());
    qputenv("QT_QPA_PLATFORM", "wayland");
    qunsetenv("DISPLAY");
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
#ifdef KESTRUNE_LEAK_CHECK_BEFORE_TEARDOWN
        // The leak check runs while the connection to the compositor is still up. At exit, Qt has
        // unloaded its Wayland plugins, and what libwayland-client and they never free would be reported
        // with frames of no module, which no suppression can name. Anything of ours no longer reachable
        // is found here as it would be at exit; the same code is checked at exit by every other suite.
        __lsan_do_leak_check();
#endif
    }
    return status;
}
