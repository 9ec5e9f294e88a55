#pragma once

#include <QWidget>

// The outline of a card that adds something: a rounded rectangle of radius 10 in the separator
// colour, its border dashed and drawn inside the widget.
class DashedFrame : public QWidget {
public:
    // Dash and gap lengths are in points, like the line width.
    DashedFrame(double lineWidth, double dash, double gap, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double lineWidth_;
    double dash_;
    double gap_;
};
