#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QPixmap>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// Turns of the event loop for widget tests: queued signals, zero timers and deferred deletes run
// in between.
namespace EventLoopWait {

// Runs the event loop until the condition holds or `ms` passed; returns the condition.
inline bool until(const std::function<bool()> &condition, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(10);
    }
    return true;
}

// Lets queued work (posted results, zero timers, deferred deletes) run.
inline void settle(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(5);
    }
}

// Quits the application from within its event loop, as the program's own Quit does, and returns the
// loop's exit code; a guard ends the loop with 2 after `ms` should the quit not end it.
inline int quitFromLoop(int ms = 10000) {
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(ms);
    return QApplication::exec();
}

// Saves a picture of `widget` as "grabs/<name>.png" beside the test binary, for people to look at.
inline void saveGrab(QWidget *widget, const QString &name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace EventLoopWait
