#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class PopOutWindowController;
class QWidget;

// Turns the full window and the panel-size window into each other with a morph: the full window
// shrinks into the panel-size window at its top-left corner, and the panel-size window grows into
// the full window at its own. Growing needs the admin lock open when a password exists; otherwise
// the unlock sheet comes first and the window grows once it succeeds. Owns the process's one
// panel-size window controller. Main thread.
class StatusPopOut : public QObject {
    Q_OBJECT
public:
    static StatusPopOut &shared();
    // Drops the shared instance (its window with it); the next shared() builds a new one.
    static void reset();

    PopOutWindowController &controller() { return *controller_; }
    bool showingUnlock() const { return showingUnlock_; }
    void setShowingUnlock(bool showing);
    bool isMorphing() const { return morphing_; }

    // The full window's panel-size button.
    void shrinkMainWindow();
    // From the tray icon's panel or the panel-size window, to the full window.
    void growFromPanel();
    // The full window, after the admin password when the lock is closed.
    void openFullWindow();
    void shrinkToPanel(QWidget *fullWindow, bool animated, const QString &reason);
    void growToFullSize();
    QSizeF savedFullSize() const;

    static inline const QString fullSizeKey = QStringLiteral("windowSize.admin");
    static constexpr int shrinkMs = 340;
    static constexpr double shrinkOvershoot = 0.04;
    static constexpr int growMs = 420;
    static constexpr double growOvershoot = 0.03;
    static constexpr int growAfterPopOutMs = 600;
    static constexpr int growAfterUnlockMs = 350;
    // How long a full window shown for the first time is given to be framed by the window manager
    // before it is placed all the same, and how often it is looked at meanwhile.
    static constexpr int framingLimitMs = 3000;
    static constexpr int framingPollMs = 20;

signals:
    void showingUnlockChanged(bool showing);

private:
    StatusPopOut();
    ~StatusPopOut() override;
    void morphToPanel(QWidget *fullWindow, QWidget *panelWindow, bool animated, quint64 number);
    void morphToFull(QWidget *fullWindow, QWidget *panelWindow, quint64 number);
    // Waits (bounded) for the window manager's frame round the full window (a window shown for the
    // first time, or shown again and framed anew), then places it and runs the grow's morph.
    void growOnceFramed(const QPointer<QWidget> &fullWindow, const QPointer<QWidget> &panelWindow,
                        quint64 number, int pollsLeft);
    // The full window's frame, title bar included, on the panel-size window's top-left corner, sized
    // to the saved full size and both inside the screen's free area.
    void placeFullWindow(QWidget *fullWindow, const QWidget *panelWindow) const;
    static bool awaitsFrame(const QWidget *window);
    // Starts a morph; `finish` completes its swap without animation should it not end in time.
    quint64 startMorph(int durationMs, std::function<void()> finish);
    void endMorph(quint64 number);
    bool isCurrent(quint64 number) const { return morphing_ && number == morphNumber_; }

    bool showingUnlock_ = false;
    bool morphing_ = false;
    quint64 morphNumber_ = 0;
    std::function<void()> finishMorph_;
    std::unique_ptr<PopOutWindowController> controller_;
};
