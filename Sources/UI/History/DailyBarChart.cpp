/*
 * Sums dated values into one total per calendar day and draws them as a bar chart. The constructor
 * runs in one pass: dailyTotals fills totals_, these become the bars and the axis labels, and the
 * finished chart goes to a view that fills the widget. Nothing is recomputed later, so new data
 * needs a new widget.
 */
#include "UI/History/DailyBarChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLinearGradient>
#include <QLocale>
#include <QMap>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

// Bar categories must differ from each other; days without a label get distinct invisible texts.
QString invisibleLabel(qsizetype index) {
    // One zero-width space for index 0, two for index 1 and so on: the differing lengths keep the
    // texts distinct, as the category axis does not accept duplicates.
    return QString(index + 1, QChar(0x200B));
}

} // namespace

// Returns the days oldest first, ending with today in the given zone, with 0 for days without
// points. For 7 days and today the 10th, the range runs from the 4th to the 10th; points outside
// it are ignored. Zero or negative days give an empty list.
QList<DatePoint> DailyBarChart::dailyTotals(const QList<DatePoint> &points, qint64 days, const QDateTime &now,
                                            const QTimeZone &zone) {
    QList<DatePoint> result;
    if (days <= 0)
        return result;
    const QDate today = now.toTimeZone(zone).date();
    // The cap bounds the loop below to a million days; if the date still falls out of range, only
    // today remains.
    QDate first = today.addDays(-(std::min<qint64>(days, 1'000'000) - 1));
    if (!first.isValid())
        first = today;
    QMap<QDate, qint64> sums;
    for (const DatePoint &point : points) {
        const QDate day = point.date.toTimeZone(zone).date();
        if (first <= day && day <= today) {
            qint64 &sum = sums[day];
            // On overflow the sum stays at the limit instead of wrapping. An addition can overflow
            // only when both numbers have the same sign, so the point's sign picks the limit.
            if (__builtin_add_overflow(sum, point.value, &sum))
                sum =
                    point.value > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        }
    }
    for (QDate day = first; day.isValid() && day <= today; day = day.addDays(1)) {
        // Gives the day's first valid moment, which is later than midnight where a clock change
        // skips midnight.
        const QDateTime start = day.startOfDay(zone);
        if (start.isValid())
            result.append({start, sums.value(day, 0)});
    }
    return result;
}

qint64 DailyBarChart::axisStride(qint64 days) {
    // Whole division: 30 days give a stride of 4, so days 0, 4 and on to 28 are labelled. The
    // minimum of 1 also keeps the modulo in the constructor from dividing by zero.
    return days < 7 ? 1 : days / 7;
}

QString DailyBarChart::accessibilityLabel(const QString &valueName, qint64 days) {
    return valueName + QStringLiteral(" per day, last ") + QString::number(days) + QStringLiteral(" days");
}

DailyBarChart::DailyBarChart(const QList<DatePoint> &points, qint64 days, const QDateTime &now,
                             const QString &valueName, const QColor &tint, QWidget *parent)
    : QWidget(parent), totals_(dailyTotals(points, days, now)) {
    setAccessibleName(accessibilityLabel(valueName, days));

    auto *set = new QBarSet(valueName);
    QLinearGradient fill(0, 0, 0, 1);
    // Object mode maps 0 to 1 onto each bar's own box, so short and tall bars both run from the
    // full tint at the top to the lighter one at the bottom.
    fill.setCoordinateMode(QGradient::ObjectMode);
    fill.setColorAt(0, tint);
    fill.setColorAt(1, tint.lighter(140));
    set->setBrush(fill);
    set->setPen(Qt::NoPen);

    const qint64 stride = axisStride(days);
    qint64 highest = 0;
    for (qsizetype i = 0; i < totals_.size(); ++i) {
        const DatePoint &day = totals_.at(i);
        set->append(qreal(day.value));
        highest = std::max(highest, day.value);
        axisLabels_.append(i % stride == 0 ? QLocale().toString(day.date.date(), QStringLiteral("d MMM"))
                                           : QString());
    }

    auto *series = new QBarSeries;
    series->append(set);
    series->setBarWidth(0.7);

    auto *chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);

    QStringList categories;
    for (qsizetype i = 0; i < axisLabels_.size(); ++i)
        categories.append(axisLabels_.at(i).isEmpty() ? invisibleLabel(i) : axisLabels_.at(i));
    // The chart is small (about 90 points high): caption-size labels keep the day and value texts whole.
    QFont labelFont = font();
    // A font sized in pixels reports a point size of -1; the lower bound turns that into 6 as
    // well.
    labelFont.setPointSizeF(std::max(6.0, labelFont.pointSizeF() - 2));
    auto *dayAxis = new QBarCategoryAxis;
    dayAxis->setLabelsFont(labelFont);
    // A label may run over the neighbouring days, which have none.
    dayAxis->setTruncateLabels(false);
    dayAxis->append(categories);
    dayAxis->setGridLineVisible(false);
    dayAxis->setLineVisible(false);
    // An axis has to be added to the chart before a series can be attached to it.
    chart->addAxis(dayAxis, Qt::AlignBottom);
    series->attachAxis(dayAxis);

    auto *valueAxis = new QValueAxis;
    valueAxis->setLabelsFont(labelFont);
    valueAxis->setTruncateLabels(false);
    // At least 0 to 4, so that the automatic marks of a small count fall on whole numbers.
    valueAxis->setRange(0, double(std::max<qint64>(highest, 4)));
    valueAxis->applyNiceNumbers();
    valueAxis->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(valueAxis, Qt::AlignLeft);
    series->attachAxis(valueAxis);

    // The view takes ownership of the chart, which already owns the series and both axes.
    view_ = new QChartView(chart, this);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setBackgroundBrush(Qt::NoBrush);
    view_->setStyleSheet(QStringLiteral("background: transparent"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

QChart *DailyBarChart::chart() const {
    return view_->chart();
}
