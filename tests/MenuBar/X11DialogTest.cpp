// Dialogs framed by a real window manager (openbox): the share's login dialog, asked for from a
// mount's own thread as the application asks, opens at its whole size every time, over the window
// that is active and over none, with and without its optional rows.
#include "X11Server.h"

#include "UI/Common/TitleRoom.h"
#include "UI/Shares/ShareLoginDialog.h"
#include "UI/Shares/ShareLoginPrompt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <thread>

#include <gtest/gtest.h>

namespace {

ShareLoginDialog *shownLoginDialog() {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<ShareLoginDialog *>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The window manager's first answer about a new window can be a passing size; the dialog must not
// take it for its own and shrink below its content (it did in about one opening of twenty).
TEST(X11Dialogs, TheLoginDialogOpensAtItsWholeSizeEveryTime) {
    if (!X11Server::shared().available() || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no X server (Xvfb) here";
    TitleRoom::watchDialogs();
    QWidget full;
    full.setWindowTitle(QStringLiteral("Kestrune"));
    full.resize(700, 500);
    for (int opening = 0; opening < 24; ++opening) {
        const bool overWindow = opening % 2 == 0;
        if (overWindow) {
            full.show();
            // Now and then the window manager lets a window's first mapping or activation pass unseen
            // (the window is never exposed): shown and asked again, a few times, it takes it.
            bool active = false;
            for (int ask = 0; ask < 5 && !active; ++ask) {
                if (ask > 0 && !full.windowHandle()->isExposed()) {
                    full.hide();
                    full.show();
                }
                full.activateWindow();
                active = QTest::qWaitForWindowActive(&full, 3000);
            }
            ASSERT_TRUE(active) << "opening " << opening << ": the window never became active";
        } else {
            full.hide();
        }
        MountLoginQuestion question;
        question.shareURL = QStringLiteral("smb://nas/photos");
        question.needsUser = true;
        question.needsPassword = true;
        question.needsDomain = opening % 4 < 2;
        question.canRemember = true;
        question.refused = opening % 3 == 0;
        ShareLoginPrompt prompt([] { return QApplication::activeWindow(); });
        std::thread mount([&prompt, question] { prompt.ask(question); });
        ShareLoginDialog *dialog = nullptr;
        for (int look = 0; look < 500 && !dialog; ++look) {
            QTest::qWait(10);
            dialog = shownLoginDialog();
        }
        if (!dialog) {
            mount.detach();
            FAIL() << "opening " << opening << ": no dialog";
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // Long enough for the window manager's every answer.
        QTest::qWait(250);
        const QSize whole = dialog->minimumSizeHint();
        const std::optional<QRect> onServer = X11Server::shared().windowRect(dialog->winId());
        const std::string what =
            "opening " + std::to_string(opening) + (overWindow ? " over the window" : "");
        EXPECT_TRUE(onServer) << what;
        if (onServer) {
            EXPECT_GE(onServer->width(), whole.width()) << what;
            EXPECT_GE(onServer->height(), whole.height()) << what;
        }
        EXPECT_GE(dialog->width(), whole.width()) << what;
        EXPECT_GE(dialog->minimumWidth(), whole.width()) << what << ": its minimum is its content's";
        dialog->reject();
        mount.join();
    }
}

} // namespace
