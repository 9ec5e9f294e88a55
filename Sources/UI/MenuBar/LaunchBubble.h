#pragma once

#include <QWidget>

class BeaconArrow;

// The small bubble under the tray icon at launch: "Kestrune is running — Backups and settings are
// up here.", with its arrow's tip `arrowX` from its leading edge.
class LaunchBubble : public QWidget {
    Q_OBJECT
public:
    explicit LaunchBubble(double arrowX, QWidget *parent = nullptr);

    BeaconArrow *arrow() const { return arrow_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double arrowX_;
    BeaconArrow *arrow_;
};
