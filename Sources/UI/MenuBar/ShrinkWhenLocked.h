#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Keeps a full window shrunk into the panel-size window while the admin lock is closed: when the
// lock closes with the window on screen it shrinks with the morph, and when the window is brought
// forward while locked it shrinks at once. Sheets never shrink. Attach one per full window.
class ShrinkWhenLocked : public QObject {
    Q_OBJECT
public:
    // Watches the window for as long as both live; attaching twice does nothing.
    static ShrinkWhenLocked *attach(QWidget *window);

    bool isLocked() const { return locked_; }
    // The lock's state: a lock that closes shrinks the window (animated) on the next turn.
    void update(bool locked);
    void shrinkIfLocked(bool animated);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ShrinkWhenLocked(QWidget *window);

    QPointer<QWidget> window_;
    bool locked_ = false;
};
