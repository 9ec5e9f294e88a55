#include "UI/Common/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

class ScreenFitFollower : public QObject {
public:
    explicit ScreenFitFollower(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && watched == parent()) {
            auto *window = static_cast<QWidget *>(watched);
            if (window->isVisible())
                ScreenFit::keepOnScreen(window);
        }
        return QObject::eventFilter(watched, event);
    }
};

int slide(int start, int length, int areaStart, int areaLength) {
    if (length >= areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

} // namespace

namespace ScreenFit {

QRect keptWithin(const QRect &frame, const QRect &area) {
    if (!area.isValid())
        return frame;
    return {slide(frame.x(), frame.width(), area.x(), area.width()),
            slide(frame.y(), frame.height(), area.y(), area.height()), frame.width(), frame.height()};
}

QSize boundedSize(const QSize &wanted, const QSize &minimum, const QRect &area) {
    if (!area.isValid())
        return wanted;
    return {std::max(std::min(wanted.width(), area.width()), minimum.width()),
            std::max(std::min(wanted.height(), area.height()), minimum.height())};
}

QRect availableArea(const QWidget *window) {
    const QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void keepOnScreen(QWidget *window) {
    if (!window || !window->isWindow())
        return;
    const QRect frame = window->frameGeometry();
    const QRect kept = keptWithin(frame, availableArea(window));
    if (kept.topLeft() != frame.topLeft())
        window->move(kept.topLeft());
}

void follow(QWidget *window) {
    if (!window || window->findChild<ScreenFitFollower *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new ScreenFitFollower(window);
}

} // namespace ScreenFit
