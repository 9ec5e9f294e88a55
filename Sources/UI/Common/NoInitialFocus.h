#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

// Keeps a window from opening with a text field in editing: for a short while after the window
// shows (or comes back from being minimized) any text field that took the focus by itself loses it
// again. A field the person clicks into after that keeps its focus. Place one in each tab that has
// number fields; it takes no room and draws nothing.
class NoInitialFocus : public QWidget {
    Q_OBJECT
public:
    // The checks run at once and 50, 150, 300 and 500 ms after the window showed; none acts later
    // than this many milliseconds after it.
    static constexpr int lateLimitMs = 800;

    explicit NoInitialFocus(QWidget *parent = nullptr);

    void scheduleClearing();
    void clearFocusIfEarly();
    // Whether it still clears a text field's focus: its window showed less than lateLimitMs ago.
    bool isGuarding() const;
    // A widget in which typing edits text.
    static bool isTextEditor(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void attach();
    void appeared();

    QPointer<QWidget> window_;
    QElapsedTimer appeared_;
};
