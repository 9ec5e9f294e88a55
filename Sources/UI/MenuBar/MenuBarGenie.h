#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

// Puts the full window away into the tray icon, and brings it back out of it, with a genie: a
// snapshot shrinks into a column under the icon and then into a sliver across it (or grows the
// other way). A full window that the person closes gets the same genie. One per process.
class MenuBarGenie : public QObject {
    Q_OBJECT
public:
    static MenuBarGenie &shared();

    // Set once the application has agreed to quit; windows closing then get no genie.
    bool isTerminating() const { return isTerminating_; }
    void setTerminating() { isTerminating_ = true; }

    // Watches every window's closing, once.
    void install();
    bool isInstalled() const { return installed_; }
    // Puts a visible window away (attempt 0 from callers): the genie once the tray icon is on
    // screen, retried every 0.2 s for about 2 s; else the window just goes.
    void stow(QWidget *window, int attempt = 0);
    // Grows a window out of the tray icon; the window is in unstowing() and at opacity 0.
    void unstow(QWidget *window, const QRectF &statusItem);
    // The genie of a full window that is about to close.
    void handleWillClose(QWidget *window);
    // Shows a hidden window by growing it out of the tray icon when that can be done (returns
    // true); otherwise the caller shows it plainly.
    bool showGrowing(QWidget *window);

    bool isUnstowing(QWidget *window) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    void endUnstow(QWidget *window);

    bool isTerminating_ = false;
    bool installed_ = false;
    QList<QPointer<QWidget>> unstowing_;
};
