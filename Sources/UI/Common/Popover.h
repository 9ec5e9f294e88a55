#pragma once

#include <QFrame>

#include <functional>

class QVBoxLayout;

// A small panel that hangs under a control and closes when the person clicks elsewhere or presses
// Escape. Whatever closes it, `onClose` runs once.
class Popover : public QFrame {
    Q_OBJECT
public:
    static constexpr int margin = 14;
    static constexpr int spacing = 10;

    explicit Popover(QWidget *anchor);

    QVBoxLayout *column() const { return column_; }
    QWidget *anchor() const { return anchor_; }
    // Places the popover under its anchor (above it where the screen ends) and shows it.
    void present();
    void setOnClose(std::function<void()> action) { onClose_ = std::move(action); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *anchor_;
    QVBoxLayout *column_;
    std::function<void()> onClose_;
};
