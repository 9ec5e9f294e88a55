// The tray icon's state and pictures, the windows of the shell and the view of the application's
// copies, drawn offscreen.
#include "App/StatusIconState.h"
#include "UI/App/KestruneApp.h"
#include "UI/App/RunningCopyView.h"
#include "UI/App/WindowShell.h"
#include "UI/Common/PlainText.h"
#include "UI/MenuBar/StatusIcon.h"
#include "UI/MenuBar/StatusIconPainter.h"

#include "Admin/AdminLock.h"
#include "Admin/MemoryAdminPasswordStore.h"
#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/FakeClock.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"

#include "LogCapture.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fills the state in the order of its fields. An angle stands for a run in progress; without one
// the icon is at rest.
StatusIconState state(int unavailable, bool attention, bool notSetUp,
                      std::optional<double> angle = std::nullopt) {
    return StatusIconState{unavailable, attention, notSetUp, angle};
}

TEST(StatusIconStateTest, KeyBadgeAndText) {
    // The key joins the count, the two flags and the angle cut to whole degrees, so 359.9 gives
    // 359 and no angle gives "-". For the badge the count comes before attention, and attention
    // before not set up; 12 folders become "9+". The text has another order: while an angle is set
    // it says "backing up", even with 3 folders unavailable.
    const struct {
        StatusIconState state;
        const char *key;
        std::optional<QString> badge;
        StatusIconState::PillColour colour;
        const char *text;
    } cases[] = {
        {state(12, false, false), "12|false|false|-", "9+", StatusIconState::PillColour::red,
         "Kestrune — 12 folders not available"},
        {state(1, false, false), "1|false|false|-", "1", StatusIconState::PillColour::red,
         "Kestrune — 1 folder not available"},
        {state(0, true, true), "0|true|true|-", "!", StatusIconState::PillColour::red,
         "Kestrune — needs attention"},
        {state(0, false, true), "0|false|true|-", "?", StatusIconState::PillColour::gray,
         "Kestrune — not set up yet"},
        {state(3, true, true, 359.9), "3|true|true|359", "3", StatusIconState::PillColour::red,
         "Kestrune — backing up"},
        {state(0, false, false, 36), "0|false|false|36", std::nullopt, StatusIconState::PillColour::red,
         "Kestrune — backing up"},
        {state(0, false, false), "0|false|false|-", std::nullopt, StatusIconState::PillColour::red,
         "Kestrune"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.state.key(), c.key);
        const auto badge = c.state.badge();
        EXPECT_EQ(badge ? std::optional<QString>(badge->text) : std::nullopt, c.badge) << c.key;
        // The colour is compared only where there is a badge, so the red in the rows without one
        // has no meaning.
        if (badge) {
            EXPECT_EQ(badge->colour, c.colour) << c.key;
        }
        EXPECT_EQ(c.state.accessibilityText(), c.text) << c.key;
    }
    EXPECT_TRUE(state(0, false, false).isPlain());
    EXPECT_EQ(state(0, false, false, 10).symbol(), "arrow.triangle.2.circlepath");
    // Converting a NaN to an integer is undefined in C++, so it has to be caught before the angle
    // is cut to whole degrees; here it counts as 0.
    EXPECT_EQ(state(0, false, true, std::nan("")).key(), "0|false|true|0")
        << "a broken angle never breaks the key";
}

// Takes a position in points and reads the pixel there by the image's own scale. At 2 pixels per
// point, (1.5, 12.5) is pixel (3, 25).
QColor pixel(const QImage &image, qreal x, qreal y) {
    const qreal scale = image.devicePixelRatio();
    return image.pixelColor(int(x * scale), int(y * scale));
}

// Allows a difference of less than 40 in each colour channel, for smoothed edges, and wants the
// pixel nearly opaque, so that a faint trace of the right colour does not pass.
bool near(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40 && a.alpha() > 200;
}

TEST(StatusIconPainterTest, TheBadgeSitsInThePillAtTheLowerLeft) {
    const QImage red = StatusIconPainter::statusItemImage(state(2, false, false), Qt::black);
    // In pixels: 36 for a canvas 18 points high means 2 pixels per point, so the picture is 21
    // points wide.
    EXPECT_EQ(red.size(), QSize(42, 36));
    // The pill's left end, 11 points high at the bottom of the 18-point canvas.
    EXPECT_TRUE(near(pixel(red, 1.5, 12.5), StatusIconPainter::systemRed()));
    // The pill is 11 points high and stands on the bottom edge, so it begins 18 - 11 = 7 points
    // from the top. A point at 3 lies above it, the one at 12.5 inside it.
    EXPECT_EQ(pixel(red, 1.5, 3).alpha(), 0) << "nothing above the pill at its left";
    const QImage gray = StatusIconPainter::statusItemImage(state(0, false, true), Qt::black);
    EXPECT_TRUE(near(pixel(gray, 1.5, 12.5), StatusIconPainter::systemGray()));
    // Wider text, wider pill: "9+" reaches further right than "?".
    EXPECT_GT(StatusIconPainter::pillRect(12).width(), StatusIconPainter::pillRect(3).width());
    // For narrow text the pill is as wide as it is high, 11 points; only wider text stretches it.
    EXPECT_EQ(StatusIconPainter::pillRect(2).width(), 11);
    // The symbol is drawn flush right.
    bool symbolAtRight = false;
    // x = 20.5 is the last pixel column of the 21 points. The half-point steps visit each pixel
    // row between 2 and 16, and one hit is enough because the symbol need not fill the column.
    for (qreal y = 2; y < 16; y += 0.5)
        symbolAtRight = symbolAtRight || pixel(gray, 20.5, y).alpha() > 0;
    EXPECT_TRUE(symbolAtRight);
}

TEST(StatusIconPainterTest, FolderMarks) {
    const QImage ok = StatusIconPainter::statusDotImage(FolderMonitor::Status::ok());
    // The height is counted from the bottom edge: 4 points up in a mark of 16 is 12 from the top.
    EXPECT_TRUE(near(pixel(ok, 6.5, 16 - 4.0), StatusIconPainter::systemGreen()));
    const QImage gone = StatusIconPainter::statusDotImage(FolderMonitor::Status::unavailable("x"));
    EXPECT_TRUE(near(pixel(gone, 8, 8), StatusIconPainter::systemRed()));
    const QImage off = StatusIconPainter::statusDotImage(FolderMonitor::Status::notSet());
    EXPECT_TRUE(near(pixel(off, 8, 8), StatusIconPainter::systemGray()));
    // A folder being checked and one with no status yet get the same picture: yellow dots in a row
    // at mid-height, with nothing above them.
    for (const std::optional<FolderMonitor::Status> &checking :
         {std::optional<FolderMonitor::Status>(FolderMonitor::Status::checking()),
          std::optional<FolderMonitor::Status>()}) {
        const QImage dots = StatusIconPainter::statusDotImage(checking);
        EXPECT_TRUE(near(pixel(dots, 3.0, 8.0), StatusIconPainter::systemYellow()));
        EXPECT_EQ(pixel(dots, 8, 3).alpha(), 0);
    }
}

TEST(StatusIconTest, AnUnchangedStateIsNotDrawnAgainUnlessTheTrayLostIt) {
    StatusIcon icon(StatusIconState::archiveSymbol);
    icon.update(state(1, false, false));
    EXPECT_EQ(icon.drawCount(), 0) << "nothing before the tray item exists";
    icon.show();
    // Read after show(), which may draw by itself; the later counts are relative to this number.
    const int shown = icon.drawCount();
    // The same state was given before show() but never drawn, so it must not be taken as unchanged
    // now.
    icon.update(state(1, false, false));
    EXPECT_EQ(icon.drawCount(), shown + 1);
    EXPECT_EQ(icon.symbol(), "archivebox");
    EXPECT_EQ(icon.accessibilityText(), "Kestrune — 1 folder not available");
    icon.update(state(1, false, false));
    EXPECT_EQ(icon.drawCount(), shown + 1);
    icon.update(state(0, false, false, 36));
    EXPECT_EQ(icon.symbol(), "arrow.triangle.2.circlepath");
    EXPECT_EQ(icon.drawCount(), shown + 2);
    // An empty icon stands for a tray that lost its picture. The unchanged state that follows must
    // be drawn again, so comparing states alone is not enough.
    icon.trayIcon()->setIcon(QIcon());
    icon.update(state(0, false, false, 36));
    EXPECT_EQ(icon.drawCount(), shown + 3) << "a picture the tray dropped is drawn again";
    icon.update(state(0, false, false));
    EXPECT_EQ(icon.symbol(), "archivebox");
    EXPECT_EQ(icon.accessibilityText(), "Kestrune");
}

// WCAG's contrast ratio of two opaque colours.
double contrast(const QColor &a, const QColor &b) {
    // Turns a colour into its relative brightness, from 0 for black to 1 for white. The channels
    // are made linear before they are weighted, since stored colour values do not grow evenly with
    // light.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The 0.05 keeps the divisor above zero for black and sets the range: black against white
    // gives 1.05 / 0.05 = 21, two equal colours give 1.
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    // The larger value is put on top, so the order of the two arguments does not matter.
    return std::max(x, y) / std::min(x, y);
}

// The pixels of the picture laid over the panel colour that stand out from it by at least 3:1.
int pixelsSeenOn(const QImage &picture, const QColor &panel) {
    QImage over(picture.size(), QImage::Format_ARGB32);
    over.fill(panel);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&over);
        painter.drawImage(QPoint(0, 0), picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    int seen = 0;
    for (int y = 0; y < over.height(); ++y)
        for (int x = 0; x < over.width(); ++x)
            seen += contrast(over.pixelColor(x, y), panel) >= 3.0 ? 1 : 0;
    return seen;
}

// Counts the pixels that are more than half opaque, so thin smoothed edges are left out. The
// result serves as the size of the bare shape.
int opaquePixels(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
    return count;
}

// The tray's picture, as the tray gets it, over i3bar's and swaybar's dark bars and a light tray,
// with a light and a dark application theme: the shape is seen on every one of them.
TEST(StatusIconTest, TheTrayIconIsSeenOnADarkPanel) {
    // The palette belongs to the whole application, so it is saved here and put back at the end;
    // otherwise the tests that run later would draw with the last theme tried.
    const QPalette saved = QApplication::palette();
    const QColor panels[] = {QColor(0, 0, 0), QColor(0x28, 0x28, 0x28), QColor(0x32, 0x32, 0x32),
                             QColor(0xf0, 0xf0, 0xf0), QColor(255, 255, 255)};
    for (const QColor &text : {QColor(Qt::black), QColor(0x30, 0x30, 0x30), QColor(Qt::white)}) {
        QPalette palette = saved;
        palette.setColor(QPalette::WindowText, text);
        QApplication::setPalette(palette);
        for (const char *role : {"archivebox", "tray.and.arrow.up"}) {
            StatusIcon icon{QString::fromLatin1(role)};
            icon.show();
            // The shape in the theme's text colour alone, as a yardstick for its area. Laid bare
            // over a panel of the same colour it would have a contrast of 1 and not be seen at
            // all.
            const QImage bare = StatusIconPainter::plainImage(QString::fromLatin1(role), text);
            // An ASSERT in here leaves only the lambda, not the test, so the palette is restored
            // even after a failure. It also keeps first() from being called on an empty list of
            // sizes.
            const auto check = [&](const char *what) {
                const QIcon shown = icon.trayIcon()->icon();
                ASSERT_FALSE(shown.availableSizes().isEmpty());
                const QImage picture = shown.pixmap(shown.availableSizes().first()).toImage();
                for (const QColor &panel : panels) {
                    SCOPED_TRACE(std::string(role) + " " + what + " text " + text.name().toStdString() +
                                 " on " + panel.name().toStdString());
                    // At least three quarters of the bare shape's area must stand out: a shape of
                    // 200 opaque pixels needs 150 that reach 3:1 on this panel.
                    EXPECT_GE(pixelsSeenOn(picture, panel), opaquePixels(bare) * 3 / 4);
                }
            };
            check("at start");
            icon.update(state(0, false, false));
            check("plain");
            icon.update(state(2, false, false, 36));
            check("badge and spin");
        }
    }
    QApplication::setPalette(saved);
}

class WindowShellTest : public TempHomeTest {
protected:
    void SetUp() override {
        // The shared lock is one object for the whole program. Each test gets a fresh one that
        // works with a password store in memory, a fake authorizer and a fake clock, and
        // TearDown() removes it so that no test inherits the state of another.
        AdminLock::installShared(std::make_unique<AdminLock>(std::make_shared<MemoryAdminPasswordStore>(),
                                                             std::make_shared<FakeAdminAuthorizer>(),
                                                             std::make_shared<FakeClock>()));
    }
    void TearDown() override { AdminLock::installShared(nullptr); }
    std::shared_ptr<UserDefaults> defaults =
        std::make_shared<UserDefaults>("com.orlenza.Kestrune", std::make_shared<MemoryDefaultsStorage>());
    LogCapture logs;
};

TEST_F(WindowShellTest, WindowsByTheStartDecisionAndTheTrayClick) {
    WindowShell shell(AppRole::LaunchState{}, defaults);
    EXPECT_FALSE(shell.statusItemClicked()) << "no full window: the click is the panel's";
    // The decision asks for an announcement at the tray icon. With no tray here there is nothing
    // to announce on, so the shell opens the panel-size window, or the application would start
    // unseen.
    shell.applyStartDecision({AppShell::StartDecision::Show::pulse, "start shows: tray only (pulse icon)"},
                             false);
    ASSERT_NE(shell.popOutWindow(), nullptr) << "without a tray the panel-size window stands in";
    EXPECT_EQ(shell.popOutWindow()->objectName(), "popout");
    EXPECT_TRUE(logs.messages(QStringLiteral("app"))
                    .contains("no tray on this desktop — showing the panel-size window instead"));
    EXPECT_FALSE(shell.statusItemClicked()) << "the pop-out handles its own clicks";
    shell.popOutWindow()->hide();

    shell.showFullWindow();
    QWidget *main = shell.mainWindow(false);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(WindowShell::isMainWindow(main));
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(shell.fullWindowWanted());
    // The same click that returned false twice is now taken by the shell, because a full window
    // exists. The return value tells the caller whether the panel still has to handle it.
    EXPECT_TRUE(shell.statusItemClicked());
    EXPECT_TRUE(logs.allText().contains("tray click: full window"));
}

TEST_F(WindowShellTest, TheDockPolicyIsLoggedOnlyWhenItChanges) {
    WindowShell shell(AppRole::LaunchState{}, defaults);
    shell.applyDockIcon(false, false);
    shell.applyDockIcon(false, false);
    EXPECT_EQ(logs.messages(QStringLiteral("app")),
              QStringList{"taskbar entry off (tray only) — the default, never changed"});
    // The stored value has to change along with the argument: the log line is made from both, and
    // only a stored key removes the addition about the default.
    defaults->set("showInDock", true);
    shell.applyDockIcon(true, true);
    EXPECT_EQ(logs.messages(QStringLiteral("app")).last(), "taskbar entry on");
    EXPECT_EQ(shell.dockIconShown(), std::optional<bool>(true));
}

class RunningCopyViewTest : public TempHomeTest {
protected:
    // Replaces what the view would ask of the desktop with plain functions. The list is captured
    // by value because the function runs after this call has returned, and log lines go into the
    // fixture's own list, which outlives the views made in the tests.
    RunningCopyView::Config config(const QStringList &registered, std::optional<ScheduledAppCopy> scheduled) {
        RunningCopyView::Config c;
        c.versionText = "Kestrune v1.0.0 (100)";
        c.thisCopyPath = thisCopy;
        c.scheduled = scheduled;
        c.registeredCopies = [registered] { return registered; };
        c.useThisCopy = [](QWidget *parent) { return new QPushButton("Use This Copy", parent); };
        c.log = [this](const QString &line) { lines << line; };
        return c;
    }
    // Collects labels at any depth, so the tests do not depend on how the view nests its rows.
    QStringList texts(const QWidget &view) {
        QStringList out;
        for (const QLabel *label : view.findChildren<QLabel *>())
            out << label->text();
        return out;
    }
    // Uses home from the base class, which is complete before this member is initialised.
    QString thisCopy = home.filePath("bin/kestrune");
    QStringList lines;
};

TEST_F(RunningCopyViewTest, OtherRegisteredCopiesAreListed) {
    // The file has to exist, as the button that reveals a copy is enabled only for one that is
    // there.
    TestFiles::writeFile(thisCopy, "x");
    // The only registered copy is the running one, which is not counted among the others, so
    // nothing is listed and nothing logged.
    RunningCopyView only(config({thisCopy}, ScheduledAppCopy::thisCopy()));
    only.refreshOthers();
    EXPECT_TRUE(only.others().isEmpty());
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(only.findChildren<QPushButton *>().first()->isEnabled());
    EXPECT_EQ(only.findChildren<QPushButton *>().size(), 1) << "no action for a job that opens this copy";

    RunningCopyView one(config({thisCopy, "/opt/old/kestrune"}, ScheduledAppCopy::thisCopy()));
    one.refreshOthers();
    EXPECT_TRUE(texts(one).contains("1 other copy of Kestrune registered with the desktop:"));
    EXPECT_TRUE(texts(one).contains("Also:"));
    // The log counts all registered copies, 2 here, while the heading counts only the others, 1.
    EXPECT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("2 copies registered for kestrune://: "));

    // An unpinned schedule names no particular copy, so the text counts all three, this one
    // included, and warns that another may be opened.
    RunningCopyView unpinned(
        config({thisCopy, "/opt/a/kestrune", "/opt/b/kestrune"}, ScheduledAppCopy::unpinned()));
    unpinned.refreshOthers();
    EXPECT_TRUE(texts(unpinned).contains("3 copies of Kestrune are registered with the desktop; the daily "
                                         "schedule may open a different one."));

    // The note about a missing scheduled copy is there once the view is built; refreshOthers() is
    // not needed for it.
    RunningCopyView missing(config({thisCopy}, ScheduledAppCopy::missing("/gone/kestrune")));
    EXPECT_TRUE(
        texts(missing).contains("The daily schedule opens a copy that no longer exists: /gone/kestrune"));
    bool hasAction = false;
    for (const QPushButton *button : missing.findChildren<QPushButton *>())
        hasAction = hasAction || button->text() == "Use This Copy";
    EXPECT_TRUE(hasAction);
    // A button of this name also exists for the running copy, so the row is recognised by its
    // first label, "Also:". The path under /opt has no file in this test.
    for (const QPushButton *button : one.findChildren<QPushButton *>()) {
        if (button->text() == "Show in File Manager" &&
            button->parentWidget()->findChild<QLabel *>()->text() == "Also:") {
            EXPECT_FALSE(button->isEnabled()) << "a copy that is not there cannot be revealed";
        }
    }
}

TEST_F(RunningCopyViewTest, PathToolTipsShowThePathAsItIs) {
    // A tool tip that is not rich text is shown as it stands, so escaping it would show "&amp;"; one
    // that looks like markup must not be read as markup.
    for (const QString &path :
         {QStringLiteral("/gone/R&D/kestrune"), QStringLiteral("/gone/<b>x</b>/kestrune")}) {
        RunningCopyView missing(config({thisCopy}, ScheduledAppCopy::missing(path)));
        const QLabel *line = nullptr;
        for (const QLabel *label : missing.findChildren<QLabel *>()) {
            // The visible line ends with the path, which is how the label carrying the tool tip is
            // found among the others.
            if (label->text().endsWith(path))
                line = label;
        }
        ASSERT_NE(line, nullptr) << path.toStdString();
        // Compares what the user would see, not the stored string, so a tool tip may hold the path
        // plain or escaped as long as it is displayed unchanged.
        EXPECT_EQ(PlainText::shownToolTip(line->toolTip()), path);
    }
}

// A plain second start's alert is titled with the application's name, not with its program file's
// (this test's program is named otherwise, as the installed program is in lower case).
TEST(DuplicateAlertTest, TitledWithTheApplicationsName) {
    // The alert is only built and examined, never shown, so the test does not wait for a click;
    // the pointer deletes it at the end.
    const std::unique_ptr<QMessageBox> alert = KestruneApp::duplicateAlert();
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Kestrune"));
    EXPECT_EQ(alert->text(), QStringLiteral("Kestrune is already running"));
    EXPECT_EQ(
        alert->informativeText(),
        QStringLiteral("Only one copy of Kestrune can run for this account at a time, and one is running "
                       "already: use its window, or its icon in the tray."));
    EXPECT_EQ(alert->standardButtons(), QMessageBox::Ok);
}

} // namespace
