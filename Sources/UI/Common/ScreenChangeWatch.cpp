#include "UI/Common/ScreenChangeWatch.h"

#include "UI/Common/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

class ScreenChangeWatcher : public QObject {
public:
    static inline const QString name = QStringLiteral("screenChangeWatch");

    ScreenChangeWatcher(QWidget *window, std::function<void(QWidget *)> keep)
        : QObject(window), window_(window), keep_(std::move(keep)) {
        setObjectName(name);
        // One pass for a burst of changes: a screen made smaller reports its size, then the window
        // manager its new work area.
        pending_.setSingleShot(true);
        pending_.setInterval(0);
        connect(&pending_, &QTimer::timeout, this, &ScreenChangeWatcher::keepNow);
        connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen *screen) {
            // The window goes to another screen, which may be smaller: kept there once it has moved.
            if (screen == screen_)
                pending_.start();
        });
        window->installEventFilter(this);
        watchWindow();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The native window (and with it the screen it is on) is made or remade when the window is
        // shown or its flags change.
        if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange))
            watchWindow();
        return QObject::eventFilter(watched, event);
    }

private:
    void watchWindow() {
        QWindow *handle = window_ ? window_->windowHandle() : nullptr;
        if (handle == handle_)
            return;
        QObject::disconnect(handleConnection_);
        handle_ = handle;
        if (handle_)
            handleConnection_ =
                connect(handle_, &QWindow::screenChanged, this, &ScreenChangeWatcher::watchScreen);
        watchScreen(handle_ ? handle_->screen() : QGuiApplication::primaryScreen());
    }

    void watchScreen(QScreen *screen) {
        if (screen == screen_)
            return;
        QObject::disconnect(sizeConnection_);
        QObject::disconnect(areaConnection_);
        screen_ = screen;
        if (!screen_)
            return;
        sizeConnection_ = connect(screen_, &QScreen::geometryChanged, this, [this] { pending_.start(); });
        areaConnection_ =
            connect(screen_, &QScreen::availableGeometryChanged, this, [this] { pending_.start(); });
    }

    void keepNow() {
        if (!window_ || !window_->isVisible() || window_->isMinimized())
            return;
        if (keep_)
            keep_(window_);
        else
            ScreenFit::keepOnScreen(window_);
    }

    QPointer<QWidget> window_;
    std::function<void(QWidget *)> keep_;
    QPointer<QWindow> handle_;
    QPointer<QScreen> screen_;
    QMetaObject::Connection handleConnection_;
    QMetaObject::Connection sizeConnection_;
    QMetaObject::Connection areaConnection_;
    QTimer pending_;
};

} // namespace

namespace ScreenChangeWatch {

void install(QWidget *window, std::function<void(QWidget *)> keep) {
    // Found by name: the watcher has no meta-object of its own.
    if (!window || window->findChild<QObject *>(ScreenChangeWatcher::name, Qt::FindDirectChildrenOnly))
        return;
    new ScreenChangeWatcher(window, std::move(keep));
}

} // namespace ScreenChangeWatch
