/*
 * Shows real photo widgets, sends them synthetic mouse, key and wheel events and checks what their
 * owner is told. The owners here are small structs or local variables whose callbacks record into
 * lists and counters. Results that are queued, animated or made on another thread are waited for
 * through the event loop, with a condition and a time limit. Some tests let a callback replace the
 * options, inputs or sheet content it was called from, and then use what the callback holds. The
 * last tests run the thumbnail loader without a widget, and there the order of waiting for the
 * workers and running the event loop matters.
 */
#include "EventLoopWait.h"
#include "QuorUIKit/InspectorSheet.h"
#include "QuorUIKit/PhotoDetailView.h"
#include "QuorUIKit/PhotoFrame.h"
#include "QuorUIKit/PhotoGrid.h"
#include "QuorUIKit/PhotoInfoList.h"
#include "QuorUIKit/ThumbnailLoader.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pictures of the views land beside the test binary, for a person to look at.
void keepGrab(QWidget *widget, const QString &name) {
    EventLoopWait::saveGrab(widget, "photo-" + name);
}

QImage picture(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QStringList itemNames(int count) {
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << QString("item-%1").arg(i);
    return items;
}

// Stands in for the application behind a grid: it supplies thumbnails, captions and the selection,
// and records what the grid reports. The callbacks capture this, so an owner must outlive its grid
// and must not be moved once options has been called.
struct GridOwner {
    QStringList requested, taps, doubleTaps;
    QSet<QString> selected;
    PhotoGrid::Options options(int count) {
        PhotoGrid::Options o;
        o.items = itemNames(count);
        o.thumbnailFor = [](const QString &item) -> std::optional<QImage> {
            // Items ending in 3 stay without a thumbnail, those ending in 1 are wider and item-0
            // has no caption, so one grid shows placeholders, different shapes and cells with and
            // without text.
            if (item.endsWith('3'))
                return std::nullopt; // still loading: placeholder
            return picture(item.endsWith('1') ? 60 : 40, 40,
                           item.endsWith('2') ? Qt::darkGreen : Qt::darkBlue);
        };
        o.requestThumbnail = [this](const QString &item) { requested << item; };
        o.isSelected = [this](const QString &item) { return selected.contains(item); };
        o.onTap = [this](const QString &item) { taps << item; };
        o.caption = [](const QString &item) -> std::optional<QString> {
            if (item == "item-0")
                return std::nullopt;
            return item + " with a caption long enough to need a second line and more";
        };
        return o;
    }
};

TEST(PhotoGridTest, AsksForThumbnailsOfTilesInViewAndReportsClicks) {
    GridOwner owner;
    PhotoGrid grid(owner.options(60));
    grid.resize(500, 400);
    grid.show();
    ASSERT_TRUE(EventLoopWait::until([&] { return !owner.requested.isEmpty(); }, 60000));
    // Only tiles near the visible area ask, first ones first.
    EXPECT_EQ(owner.requested.first(), "item-0");
    EXPECT_LT(owner.requested.size(), 60);
    const qsizetype firstRound = owner.requested.size();

    const auto tile = grid.tileRect(2);
    ASSERT_TRUE(tile);
    // tileRect is in the grid's coordinates, but the click goes to the widget inside the scroll
    // area, so the point is mapped over first.
    QTest::mouseClick(grid.scrollArea()->widget(), Qt::LeftButton, {},
                      grid.scrollArea()->widget()->mapFrom(&grid, tile->center().toPoint()));
    EXPECT_EQ(owner.taps, QStringList{"item-2"});
    owner.selected.insert("item-2");
    grid.refresh();
    keepGrab(&grid, "grid-plain");

    // Scrolled to the end and back: the first tiles ask again.
    grid.scrollArea()->verticalScrollBar()->setValue(grid.scrollArea()->verticalScrollBar()->maximum());
    ASSERT_TRUE(EventLoopWait::until([&] { return owner.requested.contains("item-59"); }, 60000));
    owner.requested.clear();
    grid.scrollArea()->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(EventLoopWait::until([&] { return owner.requested.contains("item-0"); }, 60000));
    EXPECT_LE(owner.requested.size(), firstRound);

    // A changed trigger scrolls back to the top; the same value does nothing.
    grid.scrollArea()->verticalScrollBar()->setValue(300);
    // The test takes 0 as the value the grid starts with, so setting it is no change. The short
    // wait gives a scroll that was queued anyway time to show.
    grid.setScrollToTopTrigger(0);
    QTest::qWait(50);
    EXPECT_EQ(grid.scrollArea()->verticalScrollBar()->value(), 300);
    grid.setScrollToTopTrigger(-7);
    ASSERT_TRUE(
        EventLoopWait::until([&] { return grid.scrollArea()->verticalScrollBar()->value() == 0; }, 60000));
}

TEST(PhotoGridTest, DoubleClickWinsOverSingleAndOnlyDoubleGivesNoSingle) {
    GridOwner owner;
    PhotoGrid::Options o = owner.options(4);
    o.onDoubleTap = [&owner](const QString &item) { owner.doubleTaps << item; };
    o.includesScrollView = false;
    PhotoGrid grid(o);
    grid.resize(500, 400);
    grid.show();
    const QPoint at = grid.tileRect(1)->center().toPoint();
    QWidget *content = grid.childAt(at);
    ASSERT_TRUE(content);
    QTest::mouseDClick(content, Qt::LeftButton, {}, content->mapFrom(&grid, at));
    EXPECT_EQ(owner.doubleTaps, QStringList{"item-1"});
    // A double click begins with an ordinary click. The wait runs past the double-click interval,
    // so a single tap held back by the grid would have been reported by now.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_TRUE(owner.taps.isEmpty());

    QTest::mouseClick(content, Qt::LeftButton, {}, content->mapFrom(&grid, at));
    EXPECT_TRUE(owner.taps.isEmpty()); // not before a second click is ruled out
    ASSERT_TRUE(EventLoopWait::until([&] { return owner.taps == QStringList{"item-1"}; }, 60000));

    // Without a single-click handler a single click reports nothing.
    o.onTap = nullptr;
    // content was found before these options were set and is clicked again, so the grid has to
    // keep that widget when its options change.
    grid.setOptions(o);
    owner.taps.clear();
    QTest::mouseClick(content, Qt::LeftButton, {}, content->mapFrom(&grid, at));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_TRUE(owner.taps.isEmpty());
}

// The owner answers a tap with new options (new items, new handlers) before it uses what its
// handler holds: the handler and the item it was given must outlive that.
TEST(PhotoGridTest, TheOwnerMayHandInNewOptionsFromInsideItsTapHandlers) {
    GridOwner owner;
    PhotoGrid *grid = nullptr;
    QStringList seen;
    // This is a std::function because the handlers call it again by name, one generation further
    // each time: the options of generation 1 are built inside a handler of generation 0.
    std::function<PhotoGrid::Options(int)> optionsFor = [&](int generation) {
        PhotoGrid::Options o = owner.options(4);
        o.includesScrollView = false;
        o.items.clear();
        for (int i = 0; i < 4; ++i)
            o.items << QString("g%1-%2").arg(generation).arg(i);
        // note is a copy stored in the handler itself. Reading it after setOptions has replaced
        // the handler is the point of the test: if the grid ran its stored handler in place, the
        // string would be gone by then. The item is a reference and runs the same risk when the
        // item list is swapped.
        o.onTap = [&, generation, note = QString("tap %1").arg(generation)](const QString &item) {
            grid->setOptions(optionsFor(generation + 1));
            seen << note + " " + item;
        };
        o.onDoubleTap = [&, generation, note = QString("double %1").arg(generation)](const QString &item) {
            grid->setOptions(optionsFor(generation + 1));
            seen << note + " " + item;
        };
        return o;
    };
    PhotoGrid view(optionsFor(0));
    grid = &view;
    view.resize(500, 400);
    view.show();
    const QPoint at = view.tileRect(1)->center().toPoint();
    QWidget *content = view.childAt(at);
    ASSERT_TRUE(content);
    QTest::mouseDClick(content, Qt::LeftButton, {}, content->mapFrom(&view, at));
    EXPECT_EQ(seen, QStringList{"double 0 g0-1"});
    // Generation 1 has a double-click handler as well, so this tap comes only after the interval
    // and is waited for.
    QTest::mouseClick(content, Qt::LeftButton, {}, content->mapFrom(&view, at));
    ASSERT_TRUE(EventLoopWait::until([&] { return seen.size() == 2; }, 20000));
    // The double click on generation 0 installs generation 1 and still reports g0-1; the click
    // then hits g1-1 and installs generation 2, whose first item is g2-0.
    EXPECT_EQ(seen, (QStringList{"double 0 g0-1", "tap 1 g1-1"}));
    EXPECT_EQ(view.options().items.first(), "g2-0");
}

TEST(PhotoGridTest, MeasuredColumnsAndFramedLooks) {
    GridOwner owner;
    PhotoGrid::Options o = owner.options(3);
    o.maximumCellSize = 120;
    o.cellStyle = PhotoGridCellStyle::polaroid;
    o.imagePadding = 6;
    owner.selected.insert("item-1");
    PhotoGrid grid(o);
    grid.resize(600, 300);
    grid.show();
    QTest::qWait(20);
    const auto g = grid.grid();
    EXPECT_EQ(g.columns.count, 3);
    EXPECT_EQ(g.columns.width, 120);
    keepGrab(&grid, "grid-polaroid");
    o.cellStyle = PhotoGridCellStyle::matted;
    o.aspectRatio = 1.5;
    grid.setOptions(o);
    keepGrab(&grid, "grid-matted");
}

TEST(TapGesturesModifierTest, SingleAndDoubleClicks) {
    struct Case {
        bool tap, doubleTap;
        QStringList afterClick, afterDoubleClick;
    };
    const Case cases[] = {
        {true, false, {"tap"}, {"tap", "tap"}},
        {false, true, {}, {"double"}},
        {true, true, {"tap"}, {"double"}},
    };
    for (const Case &c : cases) {
        QWidget target;
        target.resize(50, 50);
        target.show();
        QStringList seen;
        // An empty std::function stands for a gesture nobody wants. It is passed instead of a
        // function that does nothing, because the presence of a double-click handler is what
        // delays or cancels the single one.
        TapGesturesModifier::apply(
            &target, c.tap ? std::function<void()>([&seen] { seen << "tap"; }) : std::function<void()>(),
            c.doubleTap ? std::function<void()>([&seen] { seen << "double"; }) : std::function<void()>());
        QTest::mouseClick(&target, Qt::LeftButton);
        // The condition is never true, so this runs the event loop for the full time, longer than
        // a single click may be held back.
        EventLoopWait::until([] { return false; }, QApplication::doubleClickInterval() + 100);
        EXPECT_EQ(seen, c.afterClick) << c.tap << c.doubleTap;
        seen.clear();
        QTest::mouseDClick(&target, Qt::LeftButton);
        EventLoopWait::until([] { return false; }, QApplication::doubleClickInterval() + 100);
        EXPECT_EQ(seen.count("double"), c.afterDoubleClick.count("double")) << c.tap << c.doubleTap;
        if (c.doubleTap) {
            EXPECT_FALSE(seen.contains("tap")) << c.tap << c.doubleTap;
        }
    }
    QWidget plain;
    EXPECT_EQ(TapGesturesModifier::apply(&plain, {}, {}), nullptr);
}

TEST(FocusResignLayerTest, ABackgroundClickEndsEditing) {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    auto *background = new QWidget;
    background->setMinimumSize(100, 100);
    layout->addWidget(field);
    layout->addWidget(background);
    resignsFocusOnBackgroundClick(background);
    window.show();
    // A widget has focus only in the active window, so the window is activated first. The
    // assertion after setFocus keeps the test from passing with a field that was never focused.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    QTest::mouseClick(background, Qt::LeftButton);
    EXPECT_FALSE(field->hasFocus());
}

// Builds the inputs for one photo and counts the calls that come back. The index is zero-based,
// and the two flags are given apart from it, so a test can combine them freely, such as index 0 of
// 0 with a previous photo.
struct DetailOwner {
    int previous = 0, next = 0, dismissed = 0;
    PhotoDetailView::Inputs inputs(qint64 index, qint64 total, bool canPrevious, bool canNext) {
        PhotoDetailView::Inputs in;
        in.info.title = QString("IMG_%1.CR2").arg(index);
        in.info.isRaw = true;
        in.info.dimensions = UnifiedPhotoInfo::Dimensions{6000, 4000};
        in.info.fileSize = 25'000'000;
        in.info.compositeRows = {{"Template", "Wedding"}};
        in.currentIndex = index;
        in.totalCount = total;
        in.canGoPrevious = canPrevious;
        in.canGoNext = canNext;
        in.onPrevious = [this] { ++previous; };
        in.onNext = [this] { ++next; };
        // A factory and not a widget: each call makes a new preview, which the view takes over and
        // deletes when another photo replaces it.
        in.preview = [] { return new PhotoDetailPreview(picture(300, 200, Qt::darkCyan)); };
        return in;
    }
};

TEST(PhotoDetailViewTest, HeaderKeysAndButtons) {
    DetailOwner owner;
    PhotoDetailView view(owner.inputs(4, 9, false, true), true);
    view.setDismissAction([&owner] { ++owner.dismissed; });
    view.resize(720, 640);
    view.show();
    view.setFocus();
    EXPECT_EQ(view.findChild<QLabel *>("counter")->text(), "5 of 9");
    EXPECT_FALSE(view.findChild<QToolButton *>("previousButton")->isEnabled());
    EXPECT_TRUE(view.findChild<QLabel *>("rawBadge")->isVisible());
    keepGrab(&view, "detail-view");

    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(owner.previous, 0);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(owner.next, 1);
    EXPECT_TRUE(view.state().goingForward);
    view.findChild<QToolButton *>("nextButton")->click();
    EXPECT_EQ(owner.next, 2);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(owner.dismissed, 1);
    view.findChild<QPushButton *>("doneButton")->click();
    EXPECT_EQ(owner.dismissed, 2);

    // No photos counted: only "Done" in the header; keys still follow the flags.
    PhotoDetailView empty(owner.inputs(0, 0, true, false), false);
    // isVisible is false for the children of a window that is not shown, so without show the
    // checks for hidden header parts would prove nothing.
    empty.show();
    EXPECT_FALSE(empty.findChild<QLabel *>("counter")->isVisible());
    EXPECT_FALSE(empty.findChild<QToolButton *>("previousButton")->isVisible());
    QTest::keyClick(&empty, Qt::Key_Left);
    EXPECT_EQ(owner.previous, 1);
}

TEST(PhotoDetailViewTest, StageZoomsPansSwipesAndTheDrawerToggles) {
    DetailOwner owner;
    PhotoDetailView view(owner.inputs(1, 3, true, true), true);
    view.resize(720, 640);
    view.show();
    QWidget *stage = view.findChild<QWidget *>("stage");
    ASSERT_TRUE(stage);
    const QPoint centre = stage->rect().center();

    // A horizontal drag of 100 points to the left pages forward.
    QTest::mousePress(stage, Qt::LeftButton, {}, centre);
    QTest::mouseMove(stage, centre + QPoint(-40, 0));
    QTest::mouseMove(stage, centre + QPoint(-100, 0));
    QTest::mouseRelease(stage, Qt::LeftButton, {}, centre + QPoint(-100, 0));
    EXPECT_EQ(owner.next, 1);

    QTest::mouseDClick(stage, Qt::LeftButton, {}, centre);
    EXPECT_EQ(view.state().scale, 3);
    EXPECT_TRUE(view.findChild<QToolButton *>("resetZoomButton")->isVisible());
    // Zoomed, the same drag pans instead of paging.
    QTest::mousePress(stage, Qt::LeftButton, {}, centre);
    QTest::mouseMove(stage, centre + QPoint(-40, 0));
    QTest::mouseMove(stage, centre + QPoint(-100, 0));
    QTest::mouseRelease(stage, Qt::LeftButton, {}, centre + QPoint(-100, 0));
    EXPECT_EQ(owner.next, 1);
    // The pan is measured from the press point: moves to -40 and then -100 give -100, not their
    // sum of -140.
    EXPECT_EQ(view.state().offset, QPointF(-100, 0));
    keepGrab(&view, "detail-zoomed");
    view.findChild<QToolButton *>("resetZoomButton")->click();
    EXPECT_EQ(view.state().scale, 1);

    // Ctrl+wheel zooms like a pinch; a new photo resets the zoom.
    QWheelEvent wheel(QPointF(centre), QPointF(stage->mapToGlobal(centre)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(stage, &wheel);
    EXPECT_NEAR(view.state().scale, 1.21, 1e-9);
    view.setInputs(owner.inputs(2, 3, true, false));
    EXPECT_EQ(view.state().scale, 1);
    EXPECT_EQ(view.findChild<QLabel *>("counter")->text(), "3 of 3");

    QWidget *drawer = view.findChild<QWidget *>("infoDrawer");
    EXPECT_TRUE(view.state().drawerExpanded);
    // A click near the top edge of the drawer toggles it. The state changes at once, while the
    // height gets to 28 over time and is waited for.
    QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(drawer->width() / 2, 10));
    EXPECT_FALSE(view.state().drawerExpanded);
    ASSERT_TRUE(EventLoopWait::until([&] { return drawer->height() == 28; }, 60000));
    QTest::mousePress(drawer, Qt::LeftButton, {}, QPoint(100, 20));
    // From y = 20 to -30 is 50 upwards, past the limit of 40. No move is sent in between, so the
    // release position alone must count.
    QTest::mouseRelease(drawer, Qt::LeftButton, {}, QPoint(100, -30));
    EXPECT_TRUE(view.state().drawerExpanded);
    ASSERT_TRUE(EventLoopWait::until([&] { return drawer->height() == 150; }, 60000));
}

TEST(InspectorSheetTest, PagesThroughTheOwnersListAndHintsNeighbours) {
    const QList<QVariant> items{"a", "b", "c", "d", "e"};
    // The position lives here and not in the sheet, which reads and writes it through the getter
    // and setter it is given. Assigning index directly, as further down, tells the sheet nothing,
    // hence the calls to reload.
    std::optional<qint64> index = 0;
    QStringList hints;
    QSet<QString> haveThumbnail{"a", "b", "c", "d", "e"};
    InspectorSheet sheet(
        items, {[&index] { return index; }, [&index](std::optional<qint64> i) { index = i; }},
        [](const QVariant &item) -> std::optional<UnifiedPhotoInfo> {
            if (item.toString() == "d")
                return std::nullopt;
            UnifiedPhotoInfo info;
            info.title = item.toString();
            return info;
        },
        [&haveThumbnail](const QVariant &item) -> std::optional<QImage> {
            if (!haveThumbnail.contains(item.toString()))
                return std::nullopt;
            return picture(80, 60, Qt::darkRed);
        },
        [&hints](const QVariant &item) { hints << item.toString(); });
    sheet.resize(720, 640);
    sheet.show();
    ASSERT_TRUE(EventLoopWait::until([&] { return hints == (QStringList{"a", "b"}); }, 60000));
    PhotoDetailView *view = sheet.detailView();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->findChild<QToolButton *>("previousButton")->isEnabled());

    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right);
    // Paging to b adds b, then a before it and c after it; items hinted earlier are hinted again.
    ASSERT_TRUE(EventLoopWait::until([&] { return hints == (QStringList{"a", "b", "b", "a", "c"}); }, 60000));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(sheet.detailView()->findChild<QLabel *>("counter")->text(), "2 of 5");

    // An item without facts shows nothing and hints nothing.
    index = 3;
    hints.clear();
    sheet.reload();
    EXPECT_FALSE(sheet.detailView());
    QTest::qWait(20);
    EXPECT_TRUE(hints.isEmpty());
    for (std::optional<qint64> bad :
         {std::optional<qint64>(), std::optional<qint64>(-1), std::optional<qint64>(5)}) {
        index = bad;
        sheet.reload();
        EXPECT_FALSE(sheet.detailView());
    }

    // The last item: next disabled; a thumbnail that arrives later replaces the placeholder.
    haveThumbnail.remove("e");
    index = 4;
    sheet.reload();
    ASSERT_TRUE(sheet.detailView());
    EXPECT_FALSE(sheet.detailView()->findChild<QToolButton *>("nextButton")->isEnabled());
    EXPECT_FALSE(sheet.detailView()->findChild<PhotoDetailPreview *>()->thumbnail());
    keepGrab(&sheet, "inspector-placeholder");
    haveThumbnail.insert("e");
    sheet.reload();
    EXPECT_TRUE(sheet.detailView()->findChild<PhotoDetailPreview *>()->thumbnail());
    // Only the last two hints are compared, as two reloads ran and the number of hint rounds is
    // left open. d is hinted as a neighbour although it has no facts to show.
    ASSERT_TRUE(EventLoopWait::until(
        [&] {
            return hints.mid(hints.size() - 2) == (QStringList{"e", "d"});
        },
        5000));
}

// The owner replaces the inputs or the dismiss action from inside them, and uses what the callback
// holds afterwards.
TEST(PhotoDetailViewTest, TheOwnerMayReplaceItsCallbacksFromInsideThem) {
    DetailOwner owner;
    PhotoDetailView *view = nullptr;
    QStringList seen;
    // Each set of inputs carries an onNext that installs the next set, so the callback is replaced
    // while it runs. note lives inside that callback and is read after the swap.
    std::function<PhotoDetailView::Inputs(qint64)> inputsFor = [&](qint64 i) {
        PhotoDetailView::Inputs in = owner.inputs(i, 5, i > 0, i < 4);
        in.onNext = [&, i, note = QString("next from %1").arg(i)] {
            view->setInputs(inputsFor(i + 1));
            seen << note;
        };
        return in;
    };
    PhotoDetailView detail(inputsFor(0), false);
    view = &detail;
    // The first action installs the second before using its own note; Escape runs the first and
    // Done the second.
    detail.setDismissAction([&, note = QString("first dismiss")] {
        detail.setDismissAction([&] { seen << "second dismiss"; });
        seen << note;
    });
    detail.resize(720, 640);
    detail.show();
    detail.setFocus();
    // A QPointer turns null when its widget is destroyed, which lets the end of the test see that
    // the replaced photo was deleted.
    const QPointer<QWidget> firstPhoto = detail.preview();
    ASSERT_TRUE(firstPhoto);
    detail.findChild<QToolButton *>("nextButton")->click();
    QTest::keyClick(&detail, Qt::Key_Right);
    QTest::keyClick(&detail, Qt::Key_Escape);
    detail.findChild<QPushButton *>("doneButton")->click();
    EXPECT_EQ(seen, (QStringList{"next from 0", "next from 1", "first dismiss", "second dismiss"}));
    EXPECT_EQ(detail.findChild<QLabel *>("counter")->text(), "3 of 5");
    // Only the newest photo is shown; those it replaced are gone once the event loop has run.
    ASSERT_TRUE(detail.preview());
    EXPECT_NE(detail.preview(), firstPhoto.data());
    EXPECT_EQ(detail.findChildren<PhotoDetailPreview *>().size(), 1);
    EXPECT_TRUE(EventLoopWait::until([&] { return firstPhoto.isNull(); }, 20000));
}

// An owner whose binding reloads the sheet at once: Next runs inside the detail view's own key and
// button handlers, which must survive the reload that replaces the view's inputs or removes the view.
TEST(InspectorSheetTest, TheOwnerMayReloadFromInsideTheViewsOwnHandlers) {
    const QList<QVariant> items{"a", "b", "c"};
    std::optional<qint64> index = 0;
    InspectorSheet *sheet = nullptr;
    // The setter reloads through the pointer, so sheet has to be set before anything pages. The
    // getter does not use it, which allows the sheet to be built first.
    InspectorSheet view(
        items,
        {[&index] { return index; },
         [&](std::optional<qint64> i) {
             index = i;
             sheet->reload();
         }},
        [](const QVariant &item) -> std::optional<UnifiedPhotoInfo> {
            if (item.toString() == "c")
                return std::nullopt; // no facts: nothing to show
            UnifiedPhotoInfo info;
            info.title = item.toString();
            return info;
        },
        [](const QVariant &) -> std::optional<QImage> { return picture(80, 60, Qt::darkRed); });
    sheet = &view;
    view.resize(720, 640);
    view.show();
    // The sheet deletes this view in the course of the test, so it is held by a QPointer and
    // tested before use.
    const QPointer<PhotoDetailView> detail = view.detailView();
    ASSERT_TRUE(detail);

    detail->findChild<QToolButton *>("nextButton")->click();
    EXPECT_EQ(index, 1);
    // b has facts, so the reload gives the same view new inputs instead of building another one.
    EXPECT_EQ(view.detailView(), detail.data());
    EXPECT_EQ(detail->findChild<QLabel *>("counter")->text(), "2 of 3");

    detail->setFocus();
    // This leads to c, which has no facts: the reload drops the view while its key handler is
    // still on the stack.
    QTest::keyClick(detail.data(), Qt::Key_Right);
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(view.detailView());
    // Still there, out of sight, until its own handler has returned; gone once the event loop ran.
    ASSERT_TRUE(detail);
    EXPECT_FALSE(detail->isVisible());
    ASSERT_TRUE(EventLoopWait::until([&] { return detail.isNull(); }, 20000));
    // The sheet's own reload after paging still finds nothing to show.
    EventLoopWait::settle();
    EXPECT_FALSE(view.detailView());
}

// The current item comes first, then the previous, then the next, leaving out neighbours outside
// the list. An index that is itself outside, such as 5 of 5, gives an empty list.
TEST(InspectorSheetTest, PrefetchOrder) {
    EXPECT_EQ(InspectorSheet::prefetchOrder(0, 5), (QList<qint64>{0, 1}));
    EXPECT_EQ(InspectorSheet::prefetchOrder(4, 5), (QList<qint64>{4, 3}));
    EXPECT_EQ(InspectorSheet::prefetchOrder(2, 5), (QList<qint64>{2, 1, 3}));
    EXPECT_EQ(InspectorSheet::prefetchOrder(0, 1), (QList<qint64>{0}));
    EXPECT_TRUE(InspectorSheet::prefetchOrder(5, 5).isEmpty());
    EXPECT_TRUE(InspectorSheet::prefetchOrder(-1, 5).isEmpty());
}

TEST(PhotoFrameWidgetTest, FramesItsContent) {
    auto *content = new QLabel("photo");
    content->setFixedSize(100, 80);
    PhotoFrame frame(content, PhotoFrames::polaroidFrame(true, true, 10));
    frame.show();
    frame.adjustSize();
    EXPECT_EQ(frame.cardRect().size(), QSizeF(120, 125));
    keepGrab(&frame, "frame-polaroid");
    frame.setFrameStyle(PhotoFrames::borderedFrame(Qt::gray, false, false, 8, 1));
    frame.adjustSize();
    // The margin of 8 adds 16 each way; the border of 1 lies on the picture and adds nothing.
    EXPECT_EQ(frame.cardRect().size(), QSizeF(116, 96));
}

// The line sits on the picture's outermost pixels, over the widget that shows the picture.
TEST(PhotoFrameWidgetTest, TheBorderIsDrawnOverThePicture) {
    auto *content = new QWidget;
    content->setFixedSize(100, 80);
    // A plain widget paints no background unless told to; without this there would be no blue to
    // compare with.
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Qt::darkBlue);
    content->setPalette(palette);
    PhotoFrame frame(content, PhotoFrames::borderedFrame(Qt::gray, true, false, 8, 1));
    frame.show();
    frame.adjustSize();
    EventLoopWait::settle();
    keepGrab(&frame, "frame-bordered");
    const QImage image = frame.grab().toImage();
    // Equal sizes mean one image pixel per widget pixel, so positions taken from the content's
    // geometry can be used in the image.
    ASSERT_EQ(image.size(), frame.size());
    const QRect r = content->geometry();
    const QColor gray(Qt::gray);
    // Allows 8 per channel, so slight blending does not fail the test, while the gray, the dark
    // blue and the white stay far enough apart.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
               std::abs(a.blue() - b.blue()) <= 8;
    };
    // QRect's right and bottom are the last pixels inside, so these points are on the outermost
    // pixels of the picture: the middle of each side and two close to corners.
    const QPoint onTheLine[] = {{r.center().x(), r.top()},  {r.center().x(), r.bottom()},
                                {r.left(), r.center().y()}, {r.right(), r.center().y()},
                                {r.left() + 3, r.top()},    {r.right() - 3, r.bottom()}};
    for (const QPoint p : onTheLine)
        EXPECT_TRUE(near(image.pixelColor(p), gray))
            << p.x() << "," << p.y() << " " << image.pixelColor(p).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(r.center()), QColor(Qt::darkBlue)));
    EXPECT_TRUE(near(image.pixelColor(r.topLeft() + QPoint(2, 2)), QColor(Qt::darkBlue)));
    EXPECT_TRUE(near(image.pixelColor(r.topLeft() - QPoint(2, 2)), QColor(Qt::white))) << "the mat";

    // Without a border the picture reaches its edge.
    frame.setFrameStyle(PhotoFrames::mattedFrame(true, false, 8, 0));
    const QImage plain = frame.grab().toImage();
    EXPECT_TRUE(near(plain.pixelColor(r.center().x(), r.top()), QColor(Qt::darkBlue)));
}

TEST(ThumbnailLoaderTest, DecodesOffTheMainThreadIntoABoundedCache) {
    QTemporaryDir dir;
    for (int i = 0; i < 6; ++i)
        picture(400 + i, 300, QColor(i * 40, 90, 160)).save(dir.filePath(QString("%1.jpg").arg(i)), "JPEG");
    QFile bad(dir.filePath("bad.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();

    // Room for about two 64-pixel thumbnails.
    ThumbnailLoader loader({64, 40 * 1024, 2, 100});
    QStringList ready, failed;
    // The signals are connected without a receiver, so the lambdas run in the thread that emits.
    // The plain lists have no lock and rely on that being the main thread, which is also why the
    // event loop must run before anything appears in them.
    QObject::connect(&loader, &ThumbnailLoader::thumbnailReady, [&ready](const QString &k) { ready << k; });
    QObject::connect(&loader, &ThumbnailLoader::thumbnailFailed,
                     [&failed](const QString &k) { failed << k; });
    for (int i = 0; i < 6; ++i)
        loader.request(QString("k%1").arg(i), dir.filePath(QString("%1.jpg").arg(i)));
    loader.request("k0", dir.filePath("0.jpg")); // already queued: once only
    loader.request("bad", bad.fileName());
    // Decoding runs on the workers without the main thread: once they are idle, only the delivery of
    // their results is left. Both waits end as soon as their work is done; the bounds are for a
    // loaded machine.
    ASSERT_TRUE(loader.waitForIdle(120000));
    // Six pictures and the bad file make 7 answers to 8 requests. The wait accepts more than 7, so
    // that an extra answer shows up in the comparison below.
    ASSERT_TRUE(EventLoopWait::until([&] { return ready.size() + failed.size() >= 7; }, 60000));
    // k0 asked for again while its first decode was ending is still decoded once.
    EXPECT_EQ(ready.size() + failed.size(), 7) << ready.join(' ').toStdString();
    EXPECT_EQ(failed, QStringList{"bad"});
    EXPECT_LE(loader.cachedBytes(), 40 * 1024);
    EXPECT_GE(loader.cachedCount(), 1);
    const auto last = loader.thumbnail(ready.last());
    ASSERT_TRUE(last);
    EXPECT_EQ(std::max(last->width(), last->height()), 64);
}

// Asked for again once its decode has ended but before its answer reached the main thread, a key is
// neither decoded nor answered twice.
TEST(ThumbnailLoaderTest, AKeyAskedForAgainBeforeItsAnswerArrivesIsDecodedOnce) {
    QTemporaryDir dir;
    picture(400, 300, Qt::darkGreen).save(dir.filePath("0.jpg"), "JPEG");
    ThumbnailLoader loader({64, 40 * 1024, 1, 100});
    QStringList ready;
    QObject::connect(&loader, &ThumbnailLoader::thumbnailReady, [&ready](const QString &k) { ready << k; });
    loader.request("k0", dir.filePath("0.jpg"));
    // Waiting for idle does not run the event loop, so the first answer is still queued when the
    // second request is made, which is the moment under test.
    ASSERT_TRUE(loader.waitForIdle(120000));
    loader.request("k0", dir.filePath("0.jpg"));
    ASSERT_TRUE(loader.waitForIdle(120000));
    ASSERT_TRUE(EventLoopWait::until([&] { return !ready.isEmpty(); }, 60000));
    // Anything of a second decode would be on its way by now.
    QCoreApplication::processEvents();
    EXPECT_EQ(ready, QStringList{"k0"});
}

// A pipe named like a photo fails at once instead of holding a worker, so the loader goes idle and can
// be destroyed; what it had queued for its owner is not delivered after it is gone. A failing run
// would wait on the pipe for ever: a writer opens it after 5 s to let the reader go.
TEST(ThumbnailLoaderTest, APipeAmongThePhotosHoldsNoWorkerAndNothingArrivesAfterTheLoaderIsGone) {
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe.jpg");
    // Opening a pipe for reading normally blocks until a writer comes, which is what would hold a
    // worker.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString photo = dir.filePath("photo.jpg");
    ASSERT_TRUE(picture(120, 90, Qt::darkCyan).save(photo, "JPEG"));
    std::promise<void> finished;
    // The thread sleeps on the future for up to 5 s. When the test sets the promise in time it
    // leaves at once, otherwise it opens the pipe and closes it again.
    std::thread releaser([pipe, done = finished.get_future()] {
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
            return;
        // O_NONBLOCK keeps this thread from getting stuck itself: without a reader the open fails
        // at once, and then there is nothing to close.
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    });

    QStringList reported;
    auto loader = std::make_unique<ThumbnailLoader>(ThumbnailLoader::Settings{64, 1024 * 1024, 1, 100});
    QObject::connect(loader.get(), &ThumbnailLoader::thumbnailReady,
                     [&](const QString &k) { reported << k; });
    QObject::connect(loader.get(), &ThumbnailLoader::thumbnailFailed,
                     [&](const QString &k) { reported << k; });
    loader->request("pipe", pipe);
    // 4 s is less than the 5 s of the releaser, so a held worker is noticed before it is let go.
    // These checks do not end the test, because returning early would destroy a joinable
    // std::thread and terminate the program.
    EXPECT_TRUE(loader->waitForIdle(4000));
    loader->request("photo", photo);
    EXPECT_TRUE(loader->waitForIdle(4000));
    // Both results are queued for the main thread now; the loader goes before they are delivered.
    loader.reset();
    QCoreApplication::processEvents();
    // Set before the join, which would otherwise wait out the 5 s.
    finished.set_value();
    releaser.join();
    EXPECT_TRUE(reported.isEmpty()) << reported.join(", ").toStdString();
}

} // namespace
