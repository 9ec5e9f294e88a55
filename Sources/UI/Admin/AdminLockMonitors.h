#pragma once

#include <QObject>

class AdminLock;

// Feeds the admin lock what happens in the application's windows: a left or right click, a key
// press or a scroll counts as activity (mouse movement does not); the full window closing closes
// the lock. Installed once at launch, on the application object; lives as long as it.
class AdminLockMonitors : public QObject {
    Q_OBJECT
public:
    // Installs the monitors for the shared lock once; later calls do nothing.
    static void installMonitors();
    // The same for a given lock (tests). Returns the monitor, or null when one is installed.
    static AdminLockMonitors *installMonitors(AdminLock &lock);
    static bool isInstalled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit AdminLockMonitors(AdminLock &lock);

    AdminLock &lock_;
};
