#pragma once

#include "QuorUIKit/KitBinding.h"

#include <QObject>

class QWidget;

// Turns a widget into a full-width row that flips the caller's flag on each click anywhere in
// it, empty space included. The flag stays with the caller; the row keeps no state.
class ToggleOnTap : public QObject {
    Q_OBJECT
public:
    // Installs the behaviour on `row` (which owns it) and returns it.
    static ToggleOnTap *toggleOnTap(QWidget *row, KitBinding<bool> flag);

    // One tap: the flag is read and its negation written back.
    static void flip(const KitBinding<bool> &flag) { flag.setValue(!flag.value()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ToggleOnTap(QWidget *row, KitBinding<bool> flag);

    QWidget *row_;
    KitBinding<bool> flag_;
    bool pressed_ = false;
};
