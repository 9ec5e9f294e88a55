#pragma once

#include <QObject>

class PopOutWindowController;

// The application-wide event filter of the panel-size window: feeds the controller's title-strip
// drag and edge resize the mouse presses, moves and releases in its window, ends a drag whose
// release will not come (the grab, the activation or the focus went elsewhere), and tells the
// controller when the tray icon's panel shows. Lives as long as the controller, its parent.
class PopOutEventFilter : public QObject {
    Q_OBJECT
public:
    explicit PopOutEventFilter(PopOutWindowController &controller);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PopOutWindowController &controller_;
};
