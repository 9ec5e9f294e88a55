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

    // The edge that points at the anchor: top hangs the popover under it, bottom stands it above.
    enum class ArrowEdge { top, bottom };

    explicit Popover(QWidget *anchor);

    // Where a popover of this size goes for an anchor rectangle (global coordinates): on the side
    // the arrow edge asks for, on the other side where the screen's area ends first, and never
    // past the area's edges (over the anchor where it fits on neither side).
    static QPoint origin(const QRect &anchor, const QSize &size, const QRect &area, ArrowEdge edge);
    // Moves a popup window (this popover or any other) to `origin` for its anchor widget, within the
    // available area of the anchor's screen; its frame is what has to fit.
    static void placeBeside(QWidget *popup, const QWidget *anchor, ArrowEdge edge);

    QVBoxLayout *column() const { return column_; }
    QWidget *anchor() const { return anchor_; }
    void setArrowEdge(ArrowEdge edge) { edge_ = edge; }
    // Places the popover by its arrow edge and shows it.
    void present();
    void setOnClose(std::function<void()> action) { onClose_ = std::move(action); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QWidget *anchor_;
    QVBoxLayout *column_;
    ArrowEdge edge_ = ArrowEdge::top;
    std::function<void()> onClose_;
};
