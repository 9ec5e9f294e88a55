#pragma once

#include <QWidget>

class PopOutWindowController;

// The panel-size window itself: a frameless top-level window ("popout") that its controller sizes,
// places and moves; closing it only hides it, and the controller hears of it first.
class PopOutWindow : public QWidget {
    Q_OBJECT
public:
    explicit PopOutWindow(PopOutWindowController &controller);

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    PopOutWindowController &controller_;
};
