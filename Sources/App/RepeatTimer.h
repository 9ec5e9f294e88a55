#pragma once

#include <QDateTime>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class ArchiveSettings;
class QObject;

// The one-shot timer that starts a run a set time after the last one ended. Outside Diagnostics mode
// it first puts the stored interval back within bounds. Main thread.
class RepeatTimer {
public:
    struct Bounds {
        // The shortest interval outside Diagnostics mode, and the floor inside it.
        double minimumMinutes = 0;
        double floorSeconds = 0;
    };

    const QTimer *timer() const { return timer_.get(); }
    // How much the armed timer may fire late.
    qint64 toleranceMs() const { return toleranceMs_; }
    // When the armed timer fires; nothing while none is armed.
    std::optional<QDateTime> fireDate() const;
    // Stops the armed timer; false when none was armed.
    bool clear();
    // Arms the timer with the settings' interval (`fired` then runs in `context`), unless repeating is
    // off or `busy`; logs the interval when asked even then. True when armed.
    bool arm(ArchiveSettings &settings, const Bounds &bounds, bool diagnostics, bool log, bool busy,
             const QDateTime &now, QObject *context, std::function<void()> fired);

private:
    std::unique_ptr<QTimer> timer_;
    QDateTime fireDate_;
    qint64 toleranceMs_ = 0;
};
