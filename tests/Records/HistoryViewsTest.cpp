/*
 * Checks the daily totals, the bar chart built on them and the list of unfoldable entries. The
 * total tests pass a fixed "now" and zone, so their results do not depend on the clock or zone of
 * the machine, while the chart test uses the current time. The list tests feed in entries whose
 * widgets are made by callbacks, then read headers, details and open state back. Entries are
 * addressed by their string id, which is how open state carries over from one item list to the
 * next.
 */
#include "QtPrinters.h"
#include "UI/History/DailyBarChart.h"
#include "UI/History/ExpandableHistoryList.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QLabel>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Passed explicitly to each dailyTotals call, so day borders do not follow the machine's own zone.
const QTimeZone kBerlin("Europe/Berlin");

QDateTime local(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), kBerlin);
}

// With no points the window still has one zero entry per day, oldest first and dated at local
// midnight. Fourteen days ending on 14 March start on 1 March, because today counts as one of
// them.
TEST(DailyTotals, aWindowOfDaysEndingToday) {
    const QDateTime now = local(2026, 3, 14, 10, 0);
    const QList<DatePoint> empty = DailyBarChart::dailyTotals({}, 14, now, kBerlin);
    ASSERT_EQ(empty.size(), 14);
    EXPECT_EQ(empty.last().date, local(2026, 3, 14, 0, 0));
    EXPECT_EQ(empty.first().date, local(2026, 3, 1, 0, 0));
    for (const DatePoint &day : empty)
        EXPECT_EQ(day.value, 0);
    // A window of zero days gives an empty list even when a point falls on today.
    EXPECT_TRUE(DailyBarChart::dailyTotals({{now, 5}}, 0, now, kBerlin).isEmpty());
}

// Index 13 is today, so a day's index is 13 minus its distance from today: 10 March is 4 days back
// and lands at 9. The UTC point at 23:30 on 12 March is 00:30 on 13 March in Berlin, hence 2 + 6
// at index 12.
TEST(DailyTotals, pointsFallOnTheirLocalDay) {
    const QDateTime now = local(2026, 3, 14, 10, 0);
    const QList<DatePoint> points{
        {local(2026, 3, 14, 0, 30), 1},  // today
        {local(2026, 3, 13, 23, 50), 2}, // yesterday
        {local(2026, 3, 10, 8, 0), 3},   // the same day twice
        {local(2026, 3, 10, 20, 0), 4},
        {local(2026, 3, 1, 0, 0), 5},      // the first day of the window
        {local(2026, 2, 28, 23, 59), 100}, // 14 days before today: outside
        {local(2026, 3, 15, 0, 0), 100},   // after today: outside
        // The same instant written in UTC still counts on its local day.
        {QDateTime(QDate(2026, 3, 12), QTime(23, 30), QTimeZone::utc()), 6},
    };
    const QList<DatePoint> totals = DailyBarChart::dailyTotals(points, 14, now, kBerlin);
    ASSERT_EQ(totals.size(), 14);
    EXPECT_EQ(totals.at(13).value, 1);
    EXPECT_EQ(totals.at(12).value, 2 + 6);
    EXPECT_EQ(totals.at(9).value, 7);
    EXPECT_EQ(totals.at(0).value, 5);
    // The sum shows that neither point worth 100 leaked into some other day of the window.
    qint64 sum = 0;
    for (const DatePoint &day : totals)
        sum += day.value;
    EXPECT_EQ(sum, 1 + 2 + 3 + 4 + 5 + 6);
}

TEST(DailyTotals, wholeCalendarDaysAcrossADaylightSavingChange) {
    // Berlin moves its clocks forward on 29 March 2026.
    const QList<DatePoint> totals =
        DailyBarChart::dailyTotals({{local(2026, 3, 29, 23, 30), 9}}, 5, local(2026, 3, 31, 12, 0), kBerlin);
    // 29 March has 23 hours, so going back 24 hours from midnight on the 30th would give 23:00 on
    // the 28th. Expecting exact midnights rules out such fixed steps.
    ASSERT_EQ(totals.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(totals.at(i).date, local(2026, 3, 27 + i, 0, 0)) << i;
    EXPECT_EQ(totals.at(2).value, 9);
}

TEST(DailyBarChartView, axisAndAccessibility) {
    // The expected strides fit whole division by 7 with a minimum of 1: 30 / 7 gives 4, while 6 /
    // 7 would give 0 and yields 1.
    EXPECT_EQ(DailyBarChart::axisStride(6), 1);
    EXPECT_EQ(DailyBarChart::axisStride(7), 1);
    EXPECT_EQ(DailyBarChart::axisStride(14), 2);
    EXPECT_EQ(DailyBarChart::axisStride(30), 4);

    const QDateTime now = QDateTime::currentDateTime();
    DailyBarChart chart({{now, 3}, {now.addDays(-1), 4}}, 14, now, QStringLiteral("Files"), QColor(Qt::blue));
    chart.resize(400, 90);
    chart.show();
    EXPECT_EQ(chart.accessibleName(), QStringLiteral("Files per day, last 14 days"));
    // There is a label for each of the 14 bars, but with a stride of 2 the odd indices stay blank.
    // Today, at index 13, is therefore unlabelled, and the first label is 13 days back.
    const QStringList labels = chart.axisLabels();
    ASSERT_EQ(labels.size(), 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(labels.at(i).isEmpty(), i % 2 == 1) << i;
    EXPECT_EQ(labels.first(), QLocale().toString(now.date().addDays(-13), QStringLiteral("d MMM")));

    auto *series = qobject_cast<QBarSeries *>(chart.chart()->series().value(0));
    // A failed cast must end the test here, since the pointer is dereferenced next.
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->barSets().size(), 1);
    QBarSet *set = series->barSets().first();
    EXPECT_EQ(set->label(), QStringLiteral("Files"));
    EXPECT_EQ(set->count(), 14);
    EXPECT_EQ(set->at(13), 3);
    EXPECT_EQ(set->at(12), 4);
    // Grabbing renders the widget, so the painting code runs too.
    EXPECT_FALSE(chart.grab().isNull());
}

// Builds entries with ids "run-0", "run-1" and so on, each with one callback for its row and one
// for its detail. The callbacks capture i by value because they run after the loop has ended. The
// labels are made without a parent, so whoever calls the callback has to take them over.
QList<ExpandableHistoryList::Item> items(int count) {
    QList<ExpandableHistoryList::Item> list;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("run-%1").arg(i);
        list.append({id, [i] { return new QLabel(QStringLiteral("Run %1").arg(i)); },
                     [i] { return new QLabel(QStringLiteral("Details of run %1").arg(i)); }});
    }
    return list;
}

TEST(ExpandableHistoryListView, emptyAndLimits) {
    ExpandableHistoryList list;
    list.setItems({}, 0, QStringLiteral("No backups recorded yet."));
    ASSERT_NE(list.emptyLabel(), nullptr);
    EXPECT_EQ(list.emptyLabel()->text(), QStringLiteral("No backups recorded yet."));
    EXPECT_TRUE(list.headers().isEmpty());

    // A limit of 0 shows no headers, yet the empty text goes away because there are items.
    list.setItems(items(3), 0, QStringLiteral("No backups recorded yet."));
    EXPECT_EQ(list.emptyLabel(), nullptr);
    EXPECT_TRUE(list.headers().isEmpty());

    // The limit cuts 25 items to the first 20, and dividers stand between rows, which makes 19.
    list.setItems(items(25), 20, QStringLiteral("No backups recorded yet."));
    EXPECT_EQ(list.headers().size(), 20);
    EXPECT_EQ(list.dividerCount(), 19);
    const QLabel *firstRow = list.headers().first()->findChild<QLabel *>();
    ASSERT_NE(firstRow, nullptr);
    EXPECT_EQ(firstRow->text(), QStringLiteral("Run 0"));
}

TEST(ExpandableHistoryListView, entriesGoWithTheView) {
    // Each entry keeps its detail maker; the token it holds shows whether the entry was freed.
    auto token = std::make_shared<int>(0);
    // A weak pointer observes the token without keeping it alive, so it expires once the last
    // detail callback holding a copy is gone.
    const std::weak_ptr<int> watch = token;
    {
        ExpandableHistoryList list;
        QList<ExpandableHistoryList::Item> list3;
        for (int i = 0; i < 3; ++i)
            list3.append({QString::number(i), [] { return new QLabel(QStringLiteral("row")); },
                          [token] { return new QLabel(QStringLiteral("detail")); }});
        list.setItems(list3, 20, QString());
        // Unfolding one entry covers the case where a detail has been made as well as those where
        // it has not.
        list.toggle(QStringLiteral("1"));
        ASSERT_NE(list.detailOf(QStringLiteral("1")), nullptr);
    }
    // The local pointer is an owner too and must let go before the check. The copies in list3 went
    // with the inner scope.
    token.reset();
    EXPECT_TRUE(watch.expired());
}

// A point at the far right of a header, right of its row view.
QPoint emptySpaceOf(QWidget *header) {
    // Pending layout work has to run first, or the width and height read below could be out of
    // date.
    QCoreApplication::processEvents();
    return QPoint(header->width() - 3, header->height() / 2);
}

TEST(ExpandableHistoryListView, clickingAnywhereOnAHeaderTogglesItsEntry) {
    ExpandableHistoryList list;
    list.setItems(items(3), 20, QString());
    list.resize(500, 300);
    list.show();
    // Clicks at real positions need a window that is shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    QWidget *header = list.headers().at(1);
    // Finding no child at the point proves that the click reaches the header itself and not the
    // row label.
    EXPECT_EQ(header->childAt(emptySpaceOf(header)), nullptr) << "the point is on the header's empty space";
    QTest::mouseClick(header, Qt::LeftButton, {}, emptySpaceOf(header));
    EXPECT_TRUE(list.isOpen(QStringLiteral("run-1")));
    QWidget *detail = list.detailOf(QStringLiteral("run-1"));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->findChild<QLabel *>()->text(), QStringLiteral("Details of run 1"));

    // Two entries unfolded at once.
    QTest::mouseClick(list.headers().at(0), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(list.isOpen(QStringLiteral("run-0")));
    EXPECT_TRUE(list.isOpen(QStringLiteral("run-1")));

    // The header pointer from before is used again, so folding and unfolding must not rebuild the
    // headers.
    QTest::mouseClick(header, Qt::LeftButton, {}, emptySpaceOf(header));
    EXPECT_FALSE(list.isOpen(QStringLiteral("run-1")));
    // The list drops the detail from its lookup at once, while the widget itself lives on during
    // the fade. That is why the pointer fetched earlier is what gets checked next.
    EXPECT_EQ(list.detailOf(QStringLiteral("run-1")), nullptr);
    // It fades out and is then hidden.
    QTRY_VERIFY_WITH_TIMEOUT(detail->isHidden(), 60000);

    // The unfolded set outlives a new list of items.
    list.setItems(items(2), 20, QString());
    // Entry run-0 was left open above, and its id appears again in the new items, so it comes back
    // unfolded.
    EXPECT_NE(list.detailOf(QStringLiteral("run-0")), nullptr);
}

} // namespace
