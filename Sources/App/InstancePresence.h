#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>
#include <optional>

class QSocketNotifier;

// The running copy's mark that the kernel ties to this user and to this home's settings, whatever
// the environment of whoever asks (no XDG_RUNTIME_DIR under su, ssh or cron): a listening socket in
// the abstract namespace. It goes with the process, so it is never stale, and who holds it is read
// from the kernel (SO_PEERCRED): a name taken by another user is no copy of ours.
class InstancePresence : public QObject {
    Q_OBJECT
public:
    explicit InstancePresence(QObject *parent = nullptr);
    ~InstancePresence() override;

    // The abstract name (without its leading zero byte) for this user and $HOME.
    static QByteArray name();
    // The pid of a copy of ours that holds the mark, if one does.
    static std::optional<qint64> holder();

    // Takes the mark. False when it is held already (by a copy of ours or by someone else).
    bool hold();
    bool isHeld() const { return fd_ >= 0; }
    // With an event loop: answers askers at once, so that they never fill the queue.
    void serve();

private:
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};
