#include "OnScreen.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <utility>

namespace {

const char *const kAllowed = "kestrune.test.offScreenOnPurpose";

QString rectText(const QRect &rect) {
    return QStringLiteral("%1×%2 at (%3, %4)")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y());
}

QString windowName(const QWidget *window) {
    QString name = QString::fromLatin1(window->metaObject()->className());
    if (!window->objectName().isEmpty())
        name += QLatin1Char('#') + window->objectName();
    if (!window->windowTitle().isEmpty())
        name += QStringLiteral(" \"") + window->windowTitle() + QLatin1Char('"');
    return name;
}

bool watched(const QWidget *window) {
    if (!window || !window->isWindow() || !window->isVisible())
        return false;
    if (window->windowType() == Qt::Desktop || window->property(kAllowed).toBool())
        return false;
    // A tooltip is the toolkit's own and placed by it.
    if (window->windowType() == Qt::ToolTip)
        return false;
    // The launch beacon's ring is drawn round the tray icon itself, which sits in the taskbar outside
    // the free area; it takes no clicks and hides nothing. Its bubble is watched like any window.
    return window->objectName() != QLatin1String("beacon:PulseRing");
}

class Watch : public QObject, public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &) override {
        reported_.clear();
        dirty_.clear();
        running_ = true;
    }

    // Runs before the result printer's own end, so a finding here still fails the test that made it.
    void OnTestEnd(const ::testing::TestInfo &) override {
        flush();
        for (QWidget *window : QApplication::topLevelWidgets())
            check(window);
        running_ = false;
    }

    bool eventFilter(QObject *object, QEvent *event) override {
        // The event's type first: the filter sees every object's events, also those of objects halfway
        // through their destruction, which must not be touched.
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
            break;
        default:
            return false;
        }
        if (!running_ || !object->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(object);
        if (widget->isWindow())
            markDirty(widget);
        return false;
    }

private:
    void markDirty(QWidget *window) {
        for (const QPointer<QWidget> &known : dirty_) {
            if (known == window)
                return;
        }
        dirty_.append(window);
        if (!flushQueued_) {
            flushQueued_ = true;
            QTimer::singleShot(0, this, [this] { flush(); });
        }
    }

    void flush() {
        flushQueued_ = false;
        const QList<QPointer<QWidget>> windows = std::exchange(dirty_, {});
        for (const QPointer<QWidget> &window : windows) {
            if (window)
                check(window.data());
        }
    }

    void check(QWidget *window) {
        if (!running_)
            return;
        const QString escape = OnScreen::escape(window);
        if (escape.isEmpty())
            return;
        const QString key = windowName(window) + QLatin1Char('|') + rectText(OnScreen::frame(window));
        if (reported_.contains(key))
            return;
        reported_.insert(key);
        ADD_FAILURE() << "a window off its screen: " << windowName(window).toStdString() << ": "
                      << escape.toStdString();
    }

    bool running_ = false;
    bool flushQueued_ = false;
    QList<QPointer<QWidget>> dirty_;
    QSet<QString> reported_;
};

} // namespace

namespace OnScreen {

QRect frame(const QWidget *window) {
    if (!window)
        return {};
    // A full-screen window has no frame on the desktops (the window manager drops it), whatever
    // frame the platform still reports.
    return window->isFullScreen() ? window->geometry() : window->frameGeometry();
}

QRect area(const QWidget *window) {
    if (!window)
        return {};
    const QRect frame = OnScreen::frame(window);
    // The screen the window stands on: the one under its middle, else the one Qt gave it.
    const QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // A full-screen window covers the taskbars on purpose: it has the whole screen.
    return window->isFullScreen() ? screen->geometry() : screen->availableGeometry();
}

QString escape(const QWidget *window) {
    if (!watched(window))
        return {};
    const QRect frame = OnScreen::frame(window);
    const QRect area = OnScreen::area(window);
    if (!area.isValid() || area.contains(frame))
        return {};
    QStringList edges;
    if (frame.left() < area.left())
        edges << QStringLiteral("left by %1").arg(area.left() - frame.left());
    if (frame.top() < area.top())
        edges << QStringLiteral("top by %1").arg(area.top() - frame.top());
    if (frame.right() > area.right())
        edges << QStringLiteral("right by %1").arg(frame.right() - area.right());
    if (frame.bottom() > area.bottom())
        edges << QStringLiteral("bottom by %1").arg(frame.bottom() - area.bottom());
    return QStringLiteral("frame %1 runs past the available area %2 (%3)")
        .arg(rectText(frame), rectText(area), edges.join(QStringLiteral(", ")));
}

void allowOffScreen(QWidget *window) {
    if (window)
        window->setProperty(kAllowed, true);
}

void watchEveryWindow() {
    // Owned by gtest's listener list, which outlives every test; the filter goes with the application.
    auto *watch = new Watch;
    qApp->installEventFilter(watch);
    ::testing::UnitTest::GetInstance()->listeners().Append(watch);
}

} // namespace OnScreen
