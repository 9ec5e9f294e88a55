#include "UI/Common/SheetPlace.h"

#include "UI/Common/ScreenFit.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace {

class SheetPlaceFollower : public QObject {
public:
    static inline const QString name = QStringLiteral("sheetPlaceFollower");

    explicit SheetPlaceFollower(QWidget *window) : QObject(window) {
        setObjectName(name);
        window->installEventFilter(this);
        burst_.setSingleShot(true);
        burst_.setInterval(kBurstMs);
        connect(&burst_, &QTimer::timeout, this, [this, window] { keepInside(window); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != parent())
            return QObject::eventFilter(watched, event);
        auto *window = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Resize: {
            const auto *resize = static_cast<QResizeEvent *>(event);
            // A size of its own while open: its place is looked at again, now and as the window
            // manager answers.
            if (window->isVisible() && resize->oldSize().isValid() && resize->oldSize() != resize->size())
                settling_ = QDeadlineTimer(kSettleMs);
            keepInside(window);
            break;
        }
        case QEvent::Move:
            // The window manager's own moves come in bursts while it frames the window, and in
            // between Qt may know the frame only in part: a frame as tall as the window then, at the
            // window's own corner, would be moved to the area's top with the title bar above it.
            if (event->spontaneous())
                burst_.start();
            else
                keepInside(window);
            break;
        case QEvent::Hide:
            settling_ = QDeadlineTimer();
            burst_.stop();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Long enough for the window manager's answers to a new size, even on a loaded machine; short
    // enough that the person's own move soon after is theirs.
    static constexpr int kSettleMs = 2000;
    // Longer than the gaps between the window manager's answers while it frames a window.
    static constexpr int kBurstMs = 100;

    void keepInside(QWidget *window) {
        if (!window->isVisible() || settling_.hasExpired() || settling_.isForever())
            return;
        const QRect frame = window->frameGeometry();
        // Not framed yet: the window manager places it, and is answered once it has.
        if (frame == window->geometry())
            return;
        const QRect kept = ScreenFit::keptWithin(frame, ScreenFit::availableArea(window));
        if (kept.topLeft() != frame.topLeft())
            window->move(kept.topLeft());
    }

    // Expired (the default) while no size change waits for the window manager.
    QDeadlineTimer settling_{0};
    QTimer burst_;
};

} // namespace

namespace SheetPlace {

QRect roomFor(const QWidget *window) {
    const QRect area = ScreenFit::availableArea(window);
    if (!window || !area.isValid())
        return area;
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    QRect room = area.adjusted(inner.left() - outer.left(), inner.top() - outer.top(),
                               inner.right() - outer.right(), inner.bottom() - outer.bottom());
    // At a scale such as 1.5 the frame's borders, the window's corner and its size are fractions of
    // a pixel here, each rounded one way or the other (a border of less than one is counted as
    // none); three pixels less keep the roundings from putting the frame's far edge past the area's.
    const double ratio = window->devicePixelRatioF();
    if (ratio != std::floor(ratio))
        room.adjust(0, 0, -3, -3);
    return room;
}

void follow(QWidget *window) {
    if (!window || window->findChild<QObject *>(SheetPlaceFollower::name, Qt::FindDirectChildrenOnly))
        return;
    new SheetPlaceFollower(window);
}

} // namespace SheetPlace
