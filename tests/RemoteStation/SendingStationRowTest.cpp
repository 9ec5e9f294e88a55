/*
 * Checks how a sending station appears in a panel row: the choice of symbol, colours and text, the
 * wording of days and times, and then the real widget. station() builds the record that the look
 * table and the row tests start from. The row tests create a SendingStationPanelRow, resize it and
 * read its labels back, so they need a running QApplication. inkColumns() looks at the drawn
 * pixels as well, because a label's rectangle doesn't tell where its text is painted.
 */
#include "QtPrinters.h"

#include "RemoteStation/SendingStationRowLook.h"
#include "RemoteStation/StationDayTime.h"
#include "UI/RemoteStation/SendingStationPanelRow.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using SendingStationRowLook::Tint;

SendingStations::Station station(bool sending, bool stale, bool ok, qint64 failures,
                                 const QDateTime &finished) {
    SendingStations::Station s;
    s.key = QStringLiteral("studio");
    s.folderName = QStringLiteral("Studio");
    s.folder = QStringLiteral("/srv/Backups/Studio");
    s.checkIn = PushCheckIn{QStringLiteral("Studio <b>A</b>"),
                            QStringLiteral("Mac & Co"),
                            finished.addSecs(-60),
                            finished,
                            4,
                            4000,
                            failures,
                            ok,
                            QStringLiteral("1.0 (7)")};
    s.sendingNow = sending;
    s.stale = stale;
    // The age is set apart from the finish time. Callers pass a finish one or two minutes ago, so
    // the "30 hours" in the expected texts can only come from these 30 * 3600 seconds.
    if (stale)
        s.staleAge = 30 * 3600;
    return s;
}

TEST(SendingStationRowLookTest, SymbolsColoursAndTexts) {
    // One moment serves both the look and the expected texts, so a test that runs across midnight
    // still compares the same "Today" or "Yesterday".
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime finished = now.addSecs(-120);
    struct Case {
        const char *label;
        SendingStations::Station station;
        bool reduceMotion;
        SendingStationRowLook::Look look;
    };
    // The rows pin down which state wins. Sending decides symbol and text even when the station is
    // stale, but staleness still turns the text red. ok being false and failures above zero each
    // bring the orange triangle alone. The last flag is true only for a station that sends without
    // Reduce Motion.
    const QList<Case> cases{
        {"sending and stale",
         station(true, true, true, 0, finished),
         false,
         {"arrow.right.circle.fill", Tint::blue, "sending…", Tint::red, true}},
        {"sending with Reduce Motion",
         station(true, false, true, 0, finished),
         true,
         {"arrow.right.circle.fill", Tint::blue, "sending…", Tint::secondary, false}},
        {"stale",
         station(false, true, true, 0, finished),
         false,
         {"clock.badge.exclamationmark", Tint::red, "30 hours ago", Tint::red, false}},
        {"fine",
         station(false, false, true, 0, finished),
         false,
         {"checkmark.circle.fill", Tint::green, StationDayTime::dayTimeText(finished, now), Tint::secondary,
          false}},
        {"a problem without failures",
         station(false, false, false, 0, finished),
         false,
         {"exclamationmark.triangle.fill", Tint::orange, StationDayTime::dayTimeText(finished, now),
          Tint::secondary, false}},
        {"failures",
         station(false, false, true, 2, finished),
         false,
         {"exclamationmark.triangle.fill", Tint::orange, StationDayTime::dayTimeText(finished, now),
          Tint::secondary, false}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SendingStationRowLook::look(c.station, now, c.reduceMotion), c.look) << c.label;
}

TEST(SendingStationRowLookTest, DayTimeTexts) {
    // A fixed afternoon in the system's time zone; the times below are built without a zone, which
    // Qt takes as local time, so the days compare alike on every machine.
    const QDateTime now = QDateTime(QDate(2025, 3, 12), QTime(15, 0), QTimeZone::systemTimeZone());
    EXPECT_EQ(StationDayTime::dayTimeText(QDateTime(QDate(2025, 3, 12), QTime(14, 3, 12)), now),
              QStringLiteral("Today 14:03"));
    EXPECT_EQ(StationDayTime::dayTimeText(QDateTime(QDate(2025, 3, 11), QTime(9, 5)), now),
              QStringLiteral("Yesterday 09:05"));
    EXPECT_EQ(StationDayTime::dayTimeSecondsText(QDateTime(QDate(2025, 3, 13), QTime(9, 5, 7)), now),
              QStringLiteral("Tomorrow 09:05:07"));
    // With the third argument true the fraction is added: 7 s and 450 ms read as 07.45.
    EXPECT_EQ(
        StationDayTime::dayTimeSecondsText(QDateTime(QDate(2025, 3, 12), QTime(9, 5, 7, 450)), now, true),
        QStringLiteral("Today 09:05:07.45"));
    // The text with seconds writes the day before as a date, where the text without seconds says
    // "Yesterday". The month name comes from the current locale, so the check holds in other
    // languages too.
    const QString older =
        StationDayTime::dayTimeSecondsText(QDateTime(QDate(2025, 3, 11), QTime(9, 5, 7)), now);
    EXPECT_TRUE(older.endsWith(QStringLiteral(" 11 ") + QLocale().monthName(3, QLocale::ShortFormat) +
                               QStringLiteral(" 09:05:07")))
        << older.toStdString();
}

TEST(SendingStationPanelRowTest, ShowsTheStationAsPlainTextAndRevealsItsFolder) {
    // Declared before the row because the row's callback keeps a reference to it.
    QString revealed;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SendingStationPanelRow row(station(true, true, true, 0, now.addSecs(-60)), false,
                               [&revealed](const QString &path) { revealed = path; });
    row.resize(400, 24);
    row.show();
    EXPECT_EQ(row.symbolLabel()->property("symbol").toString(), QStringLiteral("arrow.right.circle.fill"));
    EXPECT_EQ(row.statusLabel()->property("tint").toString(), QStringLiteral("red"));
    EXPECT_EQ(row.nameLabel()->text(), QStringLiteral("Studio <b>A</b>"));
    EXPECT_EQ(row.nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.statusLabel()->text(), QStringLiteral("sending…"));
    EXPECT_TRUE(row.isPulsing());
    EXPECT_TRUE(row.plainToolTip().startsWith(
        QStringLiteral("Studio <b>A</b> — sends here\nNo check-in for 30 hours\n")));
    EXPECT_TRUE(row.plainToolTip().endsWith(
        QStringLiteral("\n/srv/Backups/Studio\nClick to show in the file manager")));
    // Qt shows a tool tip that looks like HTML as rich text, so names sent by another computer
    // must be escaped there, while plainToolTip() keeps them as they are.
    EXPECT_TRUE(row.toolTip().contains(QStringLiteral("Studio &lt;b&gt;A&lt;/b&gt;")));
    EXPECT_TRUE(row.toolTip().contains(QStringLiteral("Mac &amp; Co")));
    EXPECT_FALSE(row.toolTip().contains(QStringLiteral("<b>A")));

    row.setReduceMotion(true);
    EXPECT_FALSE(row.isPulsing());
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(200, 12));
    EXPECT_EQ(revealed, QStringLiteral("/srv/Backups/Studio"));
}

TEST(SendingStationPanelRowTest, TheStatusGivesWayBeforeTheName) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SendingStations::Station s = station(false, true, true, 0, now.addSecs(-60));
    s.checkIn.station = QStringLiteral("A rather long station name");
    SendingStationPanelRow row(s, true, {});
    row.show();
    const QFontMetrics names(row.nameLabel()->font());
    const int nameWidth = names.horizontalAdvance(s.checkIn.station);
    // Room for the whole name, 38 pixels beside it and 20 more, too few for the full status text.
    row.resize(8 + 16 + 14 + nameWidth + 20, 24);
    EXPECT_EQ(row.nameLabel()->text(), s.checkIn.station);
    EXPECT_NE(row.statusLabel()->text(), QStringLiteral("30 hours ago")) << "the status is shortened first";
    // Now only half of the name fits, so the status must be empty before the name is cut.
    row.resize(8 + 16 + 14 + nameWidth / 2, 24);
    EXPECT_NE(row.nameLabel()->text(), s.checkIn.station);
    EXPECT_TRUE(row.nameLabel()->text().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(row.statusLabel()->text().isEmpty());
}

// The columns of a grabbed label that hold ink (pixels unlike its top-left corner), as the first
// and last such column in the row's coordinates; {-1, -1} when it draws nothing.
std::pair<int, int> inkColumns(QLabel *label) {
    // A label without width would give an empty image, which has no corner pixel to read.
    if (!label->isVisible() || label->width() == 0)
        return {-1, -1};
    const QImage image = label->grab().toImage();
    const QRgb background = image.pixel(0, 0);
    int first = -1;
    int last = -1;
    // Columns run from left to right and each is left at its first ink pixel, so first stays at
    // the leftmost hit and last ends at the rightmost.
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) != background) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    if (first < 0)
        return {-1, -1};
    // The image may have more pixels than the label has units: with 200 image columns for a width
    // of 100, column 50 lies at x + 25.
    return {label->x() + first * label->width() / image.width(),
            label->x() + last * label->width() / image.width()};
}

// However narrow the row, the name and the time are drawn side by side, never over each other: the
// time gives way first, then the name is cut at its end.
TEST(SendingStationPanelRowTest, TheNameAndTheTimeNeverOverlap) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SendingStations::Station s = station(false, false, true, 0, now.addSecs(-60));
    s.checkIn.station = QStringLiteral("Backup Station of the photo studio on the second floor kbackup");
    SendingStationPanelRow row(s, true, {});
    row.show();
    const QString time = row.statusLabel()->text();
    ASSERT_FALSE(time.isEmpty());
    // The row's own width comes last, because the checks after the loop expect it to be left at
    // that size.
    for (const int width : {80, 160, 240, 320, 420, row.sizeHint().width()}) {
        SCOPED_TRACE(width);
        row.resize(width, row.sizeHint().height());
        QCoreApplication::processEvents();
        const QRect name = row.nameLabel()->geometry();
        const QRect status = row.statusLabel()->geometry();
        EXPECT_LE(name.right(), row.width()) << "the name stays inside the row";
        if (row.statusLabel()->isVisible() && status.width() > 0) {
            // QRect::right() is the last column inside the rectangle, so a status that starts one
            // column further already passes.
            EXPECT_LT(name.right(), status.left());
            EXPECT_LE(status.right(), row.width());
            const auto nameInk = inkColumns(row.nameLabel());
            const auto statusInk = inkColumns(row.statusLabel());
            if (nameInk.first >= 0 && statusInk.first >= 0) {
                EXPECT_LT(nameInk.second, statusInk.first) << "drawn side by side";
            }
        }
        // Below its own width the row must give something up: either the name ends in an ellipsis
        // or the time differs from the full text.
        if (width < row.sizeHint().width()) {
            EXPECT_TRUE(row.nameLabel()->text().endsWith(QStringLiteral("…")) ||
                        row.statusLabel()->text() != time);
        }
    }
    EXPECT_EQ(row.nameLabel()->text(), s.checkIn.station) << "at its own width nothing is cut";
    EXPECT_EQ(row.statusLabel()->text(), time);

    // A panel-wide row: the long name cut at its end, nothing drawn over it.
    row.resize(300, row.sizeHint().height());
    QCoreApplication::processEvents();
    EXPECT_TRUE(row.nameLabel()->text().endsWith(QStringLiteral("…")));
    const QImage picture = row.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    // A grabbed picture counts device pixels: 300 units are 600 pixels at a ratio of 2.
    EXPECT_EQ(picture.width(), 300 * picture.devicePixelRatio());
}

} // namespace
