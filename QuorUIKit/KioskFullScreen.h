#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// Kiosk mode for a top-level window: no frame or title bar, covering its whole screen (panels
// hidden by the window manager's full-screen state), refitted when the screens change, until the
// view that asked for it turns it off or goes away. Optionally Escape ends it.
namespace KioskWindowController {

// Takes the window out of the desktop's own full screen first (when it is in it) and enters once
// that is done. A window already in kiosk mode is left as it is.
void enter(QWidget *window, std::function<void()> onEscape, const QString &logCategory);
// Restores the window's flags, state and geometry; a window not in kiosk mode is left alone.
void leave(QWidget *window, const QString &logCategory);
bool isInKiosk(const QWidget *window);
// The rectangle as log lines write it: "(x, y, width, height)", each with a fractional part.
QString describe(const QRectF &rect);

} // namespace KioskWindowController

// Attaches kiosk mode to a view: it follows the view's window and enters or leaves as `isOn`
// changes; when the view is hidden or deleted and 0.3 s later is no longer shown in that same
// window, the window leaves kiosk mode. Owned by the view (its parent).
class KioskFullScreenModifier : public QObject {
    Q_OBJECT
public:
    // Escape is not watched.
    static KioskFullScreenModifier *kioskFullScreen(QWidget *view, bool isOn, const QString &logCategory);
    // `setPresented` is the owner's side of the on/off value; with `exitOnEscape` Escape sets it
    // to false, which ends the mode.
    static KioskFullScreenModifier *kioskFullScreen(QWidget *view, bool isPresented,
                                                    std::function<void(bool)> setPresented, bool exitOnEscape,
                                                    const QString &logCategory);
    ~KioskFullScreenModifier() override;

    bool isOn() const { return isOn_; }
    void setOn(bool on);
    QWidget *knownWindow() const { return window_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KioskFullScreenModifier(QWidget *view, bool isOn, std::function<void()> onEscape,
                            const QString &logCategory);
    void reportWindow();
    void windowChanged(QWidget *window);
    void scheduleDeferredLeave();

    QPointer<QWidget> view_;
    bool isOn_ = false;
    std::function<void()> onEscape_;
    QString logCategory_;
    QPointer<QWidget> window_;
};
