// How the full window looks and behaves on a desktop: the Main tab's scroll bar only when the tab
// does not fit, Backup Now as the prominent action with room around its text, quitting that is not
// logged as the close button, and the folder dialog opening where the slot's folder is.
#include "WindowFixture.h"

#include "UI/Common/FolderDialog.h"
#include "UI/MainWindow/BackupButton.h"
#include "UI/MainWindow/MainTabView.h"

#include "ButtonGrab.h"

#include <QFileDialog>
#include <QScrollBar>

namespace {

class DesktopLookTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        presetSlots(makeFolder(QStringLiteral("Archive")), makeFolder(QStringLiteral("Capture")));
    }
    void open() {
        build();
        settle();
    }
    // Three sources instead of one: more than the window's first size holds.
    void presetThreeSources() {
        QList<FolderSlot> list{FolderSlot::fresh(SlotID::destination())};
        list.first().path = makeFolder(QStringLiteral("Archive"));
        for (const SlotID &id : {SlotID::source1(), SlotID::source2(), SlotID::source3()}) {
            FolderSlot slot = FolderSlot::fresh(id);
            slot.path = makeFolder(id.raw);
            list.append(slot);
        }
        preset.insert(QStringLiteral("slots"), FolderSlot::encodeList(list));
    }
    MainTabView *mainTab() const { return qobject_cast<MainTabView *>(content()->tabContent()); }
};

TEST_F(DesktopLookTest, theMainTabShowsNoScrollBarWhenItsContentFits) {
    open();
    MainTabView *tab = mainTab();
    ASSERT_TRUE(tab);
    QWidget *page = tab->widget();
    ASSERT_TRUE(page);
    ASSERT_LE(page->minimumSizeHint().height(), tab->viewport()->height()) << "the tab fits the window";
    EXPECT_FALSE(tab->verticalScrollBar()->isVisible());
    grab(QStringLiteral("main-tab-fits"));
    // The picture: the strip where a bar would stand is the page itself, one colour from top to
    // bottom of the visible part (no groove, no handle).
    const QImage picture = tab->grab().toImage();
    const int x = picture.width() - 6;
    const QColor first = picture.pixelColor(x, 2);
    int differing = 0;
    for (int y = 2; y < picture.height() - 2; ++y)
        differing += picture.pixelColor(x, y) != first ? 1 : 0;
    EXPECT_EQ(differing, 0) << "something is drawn along the right edge";
}

TEST_F(DesktopLookTest, theMainTabScrollsWhenItsContentIsTallerThanTheWindow) {
    presetThreeSources();
    open();
    MainTabView *tab = mainTab();
    ASSERT_TRUE(tab);
    ASSERT_GT(tab->widget()->minimumSizeHint().height(), tab->viewport()->height()) << "more than fits";
    EXPECT_TRUE(waitUntil([&] { return tab->verticalScrollBar()->isVisible(); }, 60000));
    grab(QStringLiteral("main-tab-scrolls"));
    // A taller window holds it all, and the bar goes.
    window->resize(window->width(), tab->widget()->minimumSizeHint().height() + window->height());
    EXPECT_TRUE(waitUntil([&] { return !tab->verticalScrollBar()->isVisible(); }, 60000));
}

TEST_F(DesktopLookTest, backupNowIsTheWindowsProminentActionWithRoomAroundItsText) {
    open();
    BackupButton *button = content()->backupButton();
    ASSERT_EQ(button->text(), QStringLiteral("Backup Now"));
    EXPECT_TRUE(button->isDefault());
    EXPECT_TRUE(button->property("prominent").toBool());
    EXPECT_FALSE(content()->quitButton()->isDefault());
    grab(QStringLiteral("backup-now"));
    EventLoopWait::saveGrab(button, QStringLiteral("backup-now-button"));
    const auto look = ButtonGrab::read(button);
    ASSERT_TRUE(look);
    const QColor accent = button->palette().color(QPalette::Highlight);
    const QColor plainFill = window->palette().color(QPalette::Button);
    EXPECT_LT(ButtonGrab::distance(look->fill, accent), ButtonGrab::distance(look->fill, plainFill))
        << "filled with the accent colour: " << look->fill.name().toStdString();
    EXPECT_GE(look->leftMargin, 16);
    EXPECT_GE(look->rightMargin, 16);
    // The quit button beside it stays plain.
    const auto plain = ButtonGrab::read(content()->quitButton());
    ASSERT_TRUE(plain);
    EXPECT_GT(ButtonGrab::distance(plain->fill, accent), ButtonGrab::distance(plain->fill, plainFill));
}

TEST_F(DesktopLookTest, quittingIsNotLoggedAsTheCloseButton) {
    open();
    ASSERT_TRUE(window->isVisible());
    // What the Quit buttons, Ctrl+Q, the tray menu's Quit and a termination signal all end in.
    EXPECT_EQ(EventLoopWait::quitFromLoop(), 0);
    EXPECT_FALSE(window->isVisible()) << "quitting closes the window";
    EXPECT_FALSE(logs.messages(QStringLiteral("app")).contains(QStringLiteral("✕ pressed (full window)")))
        << logs.lines().join(QLatin1Char('\n')).toStdString();

    // The person's own close is logged, once the quit is over.
    settle();
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }, 60000));
    window->close();
    EXPECT_EQ(logs.messages(QStringLiteral("app")).count(QStringLiteral("✕ pressed (full window)")), 1);
}

TEST_F(DesktopLookTest, theFolderDialogOpensAtTheSlotsFolderElseTheHomeFolder) {
    open();
    const QString folder = makeFolder(QStringLiteral("Shoots/Monday"));
    const QString file = folder + QStringLiteral("/frame.jpg");
    writeFile(file, "jpeg");
    const QString home = QDir::homePath();
    ASSERT_NE(QDir(home).canonicalPath(), QDir::current().canonicalPath()) << "the test runs elsewhere";
    const struct {
        const char *what;
        QString current;
        QString expected;
    } cases[] = {
        {"the slot's folder", folder, folder},
        {"no folder yet", QString(), home},
        {"a folder that is gone", folder + QStringLiteral("/gone"), home},
        {"a file, not a folder", file, home},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FolderDialog::startFolder(c.current), c.expected);
        // The real dialog, read without running it.
        int answers = 0;
        std::optional<QString> answer = QStringLiteral("unset");
        FolderDialog::choose(QStringLiteral("Source 1"), c.current, window.get(),
                             [&](std::optional<QString> path) {
                                 ++answers;
                                 answer = path;
                             });
        auto *dialog = window->findChild<QFileDialog *>();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(c.expected).canonicalPath());
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Source 1"));
        dialog->reject();
        settle();
        EXPECT_EQ(answers, 1);
        EXPECT_FALSE(answer.has_value());
        EXPECT_EQ(window->findChild<QFileDialog *>(), nullptr) << "the dialog is gone";
    }
}

} // namespace
