// The windows of the Backup Station's full window that only a person's doing brings up: the
// Diagnostics tab (five taps on the version line), the confirmations behind Turn Off and Reset to
// Factory…, the share address dialog of a source's Change… ▸ Computer on Network…, its "Saves to"
// popover and the rename popover of a folder's name; each on every screen of the run, to the same
// checks as the rest of the walk.
#include "EventLoopWait.h"
#include "LayoutWalk.h"

#include "Platform/FakeAdminAuthorizer.h"
#include "Settings/FolderSlot.h"
#include "UI/App/WindowShell.h"
#include "UI/Common/FullWindowContent.h"
#include "UI/Common/PillTabs.h"
#include "UI/MainWindow/ScheduleTimeSheet.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using LayoutWalk::onEveryScreen;
using LayoutWalk::opened;

PillTabButton *pill(QWidget *window, const QString &text) {
    auto *tabs = window->findChild<PillTabs *>();
    if (!tabs)
        return nullptr;
    for (PillTabButton *each : tabs->pills())
        if (each->text() == text)
            return each;
    return nullptr;
}

QPushButton *shownButton(QWidget *window, const QString &text) {
    for (QPushButton *button : window->findChildren<QPushButton *>())
        if (button->isVisible() && button->text() == text)
            return button;
    return nullptr;
}

// The question or dialog `open` brings up checked on every screen, then closed with Escape.
void walkAndClose(const std::function<void()> &open, const QString &what) {
    const QPointer<QWidget> shown = opened(open);
    ASSERT_NE(shown, nullptr) << what.toStdString() << " opens";
    onEveryScreen(shown, what, LayoutWalk::placeable(shown));
    LayoutWalk::closeWithEscape(shown, what);
}

// Five taps on the version line switch test mode on: the window shows its Diagnostics tab.
void diagnosticsTab(QWidget *window) {
    auto *content = window->findChild<FullWindowContent *>();
    ASSERT_NE(content, nullptr);
    for (int tap = 0; tap < 5; ++tap) {
        QTest::mouseClick(content->versionLabel(), Qt::LeftButton);
        EventLoopWait::settle(1);
    }
    PillTabButton *diagnostics = nullptr;
    ASSERT_TRUE(EventLoopWait::until(
        [&] {
            return (diagnostics = pill(window, QStringLiteral("Diagnostics"))) && diagnostics->isChecked();
        },
        10000));
    onEveryScreen(window, QStringLiteral("Backup Station window, Diagnostics tab"), false);
}

// A daily time set through its sheet, then the questions Turn Off and Reset to Factory… ask.
void confirmations(QWidget *window) {
    PillTabButton *advanced = pill(window, QStringLiteral("Advanced"));
    ASSERT_NE(advanced, nullptr);
    advanced->click();
    EventLoopWait::settle();
    auto *setUp = window->findChild<QPushButton *>(QStringLiteral("setupDailyTime"));
    ASSERT_NE(setUp, nullptr);
    auto *sheet = qobject_cast<ScheduleTimeSheet *>(opened([setUp] { setUp->click(); }));
    ASSERT_NE(sheet, nullptr) << "the daily-time sheet";
    sheet->setButton()->click();
    auto *turnOff = window->findChild<QPushButton *>(QStringLiteral("turnOffDailyTime"));
    ASSERT_NE(turnOff, nullptr);
    ASSERT_TRUE(EventLoopWait::until([&] { return !sheet->isVisible() && turnOff->isEnabled(); }, 10000));
    walkAndClose([turnOff] { turnOff->click(); }, QStringLiteral("Backup Station window, Turn Off question"));
    QPushButton *reset = shownButton(window, QStringLiteral("Reset to Factory…"));
    ASSERT_NE(reset, nullptr);
    walkAndClose([reset] { reset->click(); },
                 QStringLiteral("Backup Station window, Reset to Factory question"));
}

// As a person would, the page is scrolled to the widget first: where the screen is short it may start
// below the part in view.
void scrollIntoView(QWidget *widget) {
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto *page = qobject_cast<QScrollArea *>(up))
            page->ensureWidgetVisible(widget);
}

// The rename popover, from Rename… in the menu a right click on a folder's name brings up.
void renamePopover(QWidget *window) {
    QWidget *header = nullptr;
    for (QWidget *each : window->findChildren<QWidget *>(QStringLiteral("header")))
        if (each->isVisible() && each->contextMenuPolicy() == Qt::CustomContextMenu)
            header = each;
    ASSERT_NE(header, nullptr) << "a folder's name line";
    scrollIntoView(header);
    LayoutWalk::popupOnEveryScreen(
        [header] {
            const QPoint point(4, header->height() / 2);
            QContextMenuEvent click(QContextMenuEvent::Mouse, point, header->mapToGlobal(point));
            QApplication::sendEvent(header, &click);
            QMenu *menu = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *found = qobject_cast<QMenu *>(top); found && found->isVisible())
                    menu = found;
            if (!menu)
                return;
            menu->hide();
            for (QAction *action : menu->actions())
                if (action->text() == QStringLiteral("Rename…"))
                    action->trigger();
            menu->deleteLater();
        },
        QStringLiteral("rename popover"));
}

// From the Main tab: a source's share address dialog, its "Saves to" popover and a rename popover.
void mainTabDialogs(QWidget *window) {
    PillTabButton *main = pill(window, QStringLiteral("Main"));
    ASSERT_NE(main, nullptr);
    main->click();
    EventLoopWait::settle();
    QAction *network = nullptr;
    for (QMenu *menu : window->findChildren<QMenu *>())
        for (QAction *action : menu->actions())
            if (!network && action->isEnabled() && action->text() == QStringLiteral("Computer on Network…"))
                network = action;
    ASSERT_NE(network, nullptr);
    walkAndClose([network] { network->trigger(); }, QStringLiteral("share address dialog"));
    auto *savesTo = window->findChild<QPushButton *>(QStringLiteral("editSavesTo"));
    ASSERT_TRUE(savesTo && savesTo->isVisible()) << "a set-up source's \"Saves to\" line";
    scrollIntoView(savesTo);
    LayoutWalk::popupOnEveryScreen([savesTo] { savesTo->click(); }, QStringLiteral("\"Saves to\" popover"));
    renamePopover(window);
}

TEST_F(NothingOverlapsOrIsCut, TheBackupStationsDiagnosticsConfirmationsAndSourceDialogs) {
    QTemporaryDir archive;
    QTemporaryDir source;
    ASSERT_TRUE(archive.isValid() && source.isValid());
    FolderSlot destination = FolderSlot::fresh(SlotID::destination());
    destination.path = archive.path();
    FolderSlot first = FolderSlot::fresh(SlotID::source1());
    first.path = source.path();
    QVariantMap settings = X11LaunchedApp::roleSettings(false);
    settings.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
    settings.insert(QStringLiteral("slots"), FolderSlot::encodeList({destination, first}));
    app.launch(settings,
               [](Platform &platform) { platform.adminAuthorizer = LayoutWalk::confirmingAdministrator(); });
    QWidget *window = LayoutWalk::fullWindow(app);
    ASSERT_NE(window, nullptr);
    diagnosticsTab(window);
    confirmations(window);
    mainTabDialogs(window);
}

} // namespace
