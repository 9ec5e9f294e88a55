#pragma once

#include "Records/DatePoint.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTimeZone>
#include <QWidget>

class QChartView;
class QChart;

// A bar chart of one number summed per calendar day over the last few days, ending today. It has
// no size of its own: its container sets it.
class DailyBarChart : public QWidget {
    Q_OBJECT
public:
    DailyBarChart(const QList<DatePoint> &points, qint64 days, const QDateTime &now, const QString &valueName,
                  const QColor &tint, QWidget *parent = nullptr);

    // One entry per day of the window, oldest first, the last one for today; each day's date is
    // its start in `zone`, its value the sum of the points that fall on it (0 for none).
    static QList<DatePoint> dailyTotals(const QList<DatePoint> &points, qint64 days, const QDateTime &now,
                                        const QTimeZone &zone = QTimeZone::systemTimeZone());
    // Every how many days the horizontal axis has a label: 1 below a week, else days / 7.
    static qint64 axisStride(qint64 days);
    // "<valueName> per day, last <days> days".
    static QString accessibilityLabel(const QString &valueName, qint64 days);

    const QList<DatePoint> &totals() const { return totals_; }
    // The labels under the bars, empty where a day has none.
    QStringList axisLabels() const { return axisLabels_; }
    QChart *chart() const;

private:
    QList<DatePoint> totals_;
    QStringList axisLabels_;
    QChartView *view_ = nullptr;
};
