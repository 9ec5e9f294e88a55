#include "LayoutWalk.h"

#include "EventLoopWait.h"
#include "LayoutDesktop.h"
#include "LayoutFaults.h"

#include "Platform/FakeAdminAuthorizer.h"
#include "UI/App/WindowShell.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <optional>

namespace {

// Until the window has kept its size for a moment (the desktop's answer to a new screen or step).
void settled(QWidget *window) {
    QSize last;
    int same = 0;
    EventLoopWait::until(
        [&] {
            same = window->size() == last ? same + 1 : 0;
            last = window->size();
            return same >= 4;
        },
        5000);
    EventLoopWait::settle();
}

// The window as it stands: nothing over another or cut, and (once per screen) placed inside the free
// area.
void expectWhole(QWidget *window, const QString &what, bool placement) {
    ASSERT_NE(window, nullptr) << what.toStdString();
    settled(window);
    // A scroll bar that has just come shrinks a page's room before the page is laid out again in what is
    // left: on a busy machine that next pass comes a moment later. A fault that stays is one.
    QStringList faults;
    EventLoopWait::until(
        [&] {
            faults = LayoutFaults::of(window);
            return faults.isEmpty();
        },
        3000);
    EXPECT_TRUE(faults.isEmpty()) << what.toStdString() << " (" << window->width() << "×" << window->height()
                                  << "):\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
    if (placement)
        if (const std::optional<QString> wrong = LayoutDesktop::misplaced(window))
            ADD_FAILURE() << what.toStdString() << ": " << wrong->toStdString();
}

} // namespace

namespace LayoutWalk {

void onEveryScreen(QWidget *window, const QString &what, bool placement) {
    const QList<LayoutDesktop::Screen> screens = LayoutDesktop::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        ASSERT_TRUE(LayoutDesktop::use(screens[i])) << screens[i].text().toStdString();
        expectWhole(window,
                    what + QStringLiteral(", ") +
                        QString::fromLatin1(LayoutDesktop::name(LayoutDesktop::kind())) +
                        QStringLiteral(", ") + screens[i].text(),
                    placement && i == 0);
        // A picture of each on the first screen, for people to look at.
        if (i == 0)
            EventLoopWait::saveGrab(
                window,
                QStringLiteral("layout-%1-%2")
                    .arg(QString::fromLatin1(LayoutDesktop::name(LayoutDesktop::kind())), what)
                    .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]+")), QStringLiteral("-")));
    }
    ASSERT_TRUE(LayoutDesktop::use(screens.first()));
}

void popupOnEveryScreen(const std::function<void()> &open, const QString &what) {
    // Sway dismisses a popup at once unless it answers a person's own click or key.
    if (LayoutDesktop::kind() == LayoutDesktop::Kind::sway) {
        std::fprintf(stderr, "%s: a popup needs real input under native sway\n", qPrintable(what));
        return;
    }
    const QList<LayoutDesktop::Screen> screens = LayoutDesktop::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        ASSERT_TRUE(LayoutDesktop::use(screens[i])) << screens[i].text().toStdString();
        const QPointer<QWidget> popup = opened(open);
        ASSERT_NE(popup, nullptr) << what.toStdString() << " opens";
        expectWhole(popup,
                    what + QStringLiteral(", ") +
                        QString::fromLatin1(LayoutDesktop::name(LayoutDesktop::kind())) +
                        QStringLiteral(", ") + screens[i].text(),
                    i == 0 && placeable(popup));
        closeWithEscape(popup, what);
    }
    ASSERT_TRUE(LayoutDesktop::use(screens.first()));
}

bool placeable(const QWidget *window) {
    const bool sway = LayoutDesktop::kind() == LayoutDesktop::Kind::sway ||
                      LayoutDesktop::kind() == LayoutDesktop::Kind::xwayland;
    return !sway || !window->windowTitle().isEmpty();
}

void closeWithEscape(QWidget *window, const QString &what) {
    const QPointer<QWidget> shown = window;
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(EventLoopWait::until([&] { return !shown || !shown->isVisible(); }, 10000))
        << what.toStdString() << " closes";
}

std::shared_ptr<FakeAdminAuthorizer> confirmingAdministrator() {
    auto administrator = std::make_shared<FakeAdminAuthorizer>();
    administrator->setAnswer(true);
    return administrator;
}

QWidget *fullWindow(X11LaunchedApp &app) {
    QWidget *window = app->windows()->mainWindow(false);
    return window && EventLoopWait::until([window] { return window->isVisible(); }, 20000) ? window : nullptr;
}

QWidget *opened(const std::function<void()> &open) {
    QList<QWidget *> before;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible())
            before << top;
    open();
    QWidget *window = nullptr;
    EventLoopWait::until(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->isVisible() && !before.contains(top) && !qobject_cast<QMenu *>(top) &&
                    !top->inherits("QTipLabel"))
                    window = top;
            return window != nullptr;
        },
        10000);
    return window;
}

} // namespace LayoutWalk

void NothingOverlapsOrIsCut::SetUpTestSuite() {
    if (LayoutDesktop::kind() == LayoutDesktop::Kind::openbox)
        panel_ = X11Panel::inDevicePixels(X11Panel::Edge::top, 28);
}

void NothingOverlapsOrIsCut::SetUp() {
    if (LayoutDesktop::kind() == LayoutDesktop::Kind::openbox) {
        ASSERT_TRUE(panel_ && panel_->ok()) << "the panel (trayer) reserves the top edge";
    }
}

void NothingOverlapsOrIsCut::TearDown() {
    app.quit();
    // The next case starts on the first screen.
    LayoutDesktop::use(LayoutDesktop::screens().first());
}
