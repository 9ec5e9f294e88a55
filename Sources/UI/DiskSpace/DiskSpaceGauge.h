#pragma once

#include "Copy/DiskSpace.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;

// How full the destination disk is: a bar with a caption, a compact free-space text, or a bar as wide
// as it is given. A filling disk turns orange and then red wherever it is shown.
class DiskSpaceGauge : public QWidget {
    Q_OBJECT
public:
    enum class Style { bar, compact, fullBar };

    explicit DiskSpaceGauge(QWidget *parent = nullptr);

    void setValues(const DiskSpace &space, std::optional<double> daysLeft,
                   const DiskSpace::Thresholds &thresholds, Style style);

    DiskSpace::Level level() const;
    QString caption() const;
    QLabel *textLabel() const { return text_; }
    Style style() const { return style_; }

    // The text colour of a level: secondary for ok, orange for low, red for critical.
    static QColor levelColor(DiskSpace::Level level, const QPalette &palette);
    // The fill of the bar: red, orange, or the accent colour at 0.75.
    static QColor fillColor(DiskSpace::Level level, const QPalette &palette);
    // The fill's width in a bar of the given width: the used share, whole when the total is unknown,
    // never under 3 points.
    static double fillWidth(const DiskSpace &space, double barWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QRectF barRect() const;

    DiskSpace space_;
    std::optional<double> daysLeft_;
    DiskSpace::Thresholds thresholds_;
    Style style_ = Style::bar;
    QLabel *text_;
};
