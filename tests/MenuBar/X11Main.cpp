// The main of the X11 window tests: a private X server first, then the application object on it.
// Listing the tests needs no server. Every window shown must lie inside its screen's available area.
#include "OnScreen.h"
#include "TempHome.h"
#include "X11Server.h"

#include <QApplication>

#include <cstring>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    TempHome processHome;
    if (!listing && X11Server::shared().start()) {
        qputenv("DISPLAY", X11Server::shared().display().toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        OnScreen::watchEveryWindow();
        status = RUN_ALL_TESTS();
    }
    return status;
}
