// Shared main of every test binary: the whole process runs with a private HOME, so no test can
// touch the real one, and a QApplication exists for code that posts to the main thread. Every window
// a test shows is read for words of another desktop and must lie inside its screen's available area.
#include "DesktopWords.h"
#include "OnScreen.h"
#include "TempHome.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TempHome processHome;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    DesktopWords::watchEveryWindow();
    OnScreen::watchEveryWindow();
    return RUN_ALL_TESTS();
}
