#pragma once

#include <QObject>

// Tells a window's close that comes from the application quitting apart from one the person asked
// for: quitting closes every window, and only the person's own ✕ may be logged as theirs.
class QuitWatch : public QObject {
    Q_OBJECT
public:
    // Starts watching the application object; once is enough, later calls do nothing. Needs the
    // application object to exist.
    static void install();
    // True from the moment the application starts to quit until the event loop next turns (a
    // quit that does not end the loop, as in tests, leaves it again).
    static bool isQuitting();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit QuitWatch(QObject *parent);
};
