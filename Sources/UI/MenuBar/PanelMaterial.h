#pragma once

#include <QWidget>

// The background behind the panel and the panel-size window: the window colour, slightly
// translucent where the desktop can show it so, with rounded corners and a hairline border.
class PanelMaterial : public QWidget {
    Q_OBJECT
public:
    explicit PanelMaterial(double cornerRadius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double cornerRadius_;
};
