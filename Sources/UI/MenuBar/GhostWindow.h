#pragma once

#include <QPixmap>
#include <QWidget>

// A borderless, translucent window that shows a picture of another window, stretched to its own
// size with rounded corners; it takes no input and never becomes active. The animations fly it
// between windows and the tray icon.
class GhostWindow : public QWidget {
    Q_OBJECT
public:
    // `aboveMenus` for ghosts that fly above the tray icon's panel.
    GhostWindow(const QPixmap &image, double cornerRadius, bool aboveMenus);

    const QPixmap &image() const { return image_; }
    bool isAboveMenus() const { return aboveMenus_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap image_;
    double cornerRadius_;
    bool aboveMenus_;
};
