#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

// Watches a folder and the folders below it (through inotify), and calls `changed` on the main
// thread when an entry anywhere in them is added, removed or renamed. After a quiet spell the first
// change is reported at once; later ones are gathered for the latency period. New folders are
// watched as they appear, up to a limit beyond which the owner's timer has to do.
//
// The folder may be on a disk or server that stops answering, so everything that touches it (the
// walk, adding watches, reading events) runs on a worker of its own; the main thread only learns what
// the worker found. A worker held by a frozen disk is let go at stop and ends when the disk answers.
class FolderTreeWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int mostFolders = 4096;

    // Nothing for an empty path. A folder that cannot be watched at all shows as a watch that is not
    // running once the worker has looked (`isSettled`). `settled` is called on the main thread once the
    // folders are watched: what changed while they were being added was not seen as a change.
    static std::unique_ptr<FolderTreeWatch> make(const QString &path, double latencySeconds,
                                                 std::function<void()> changed,
                                                 std::function<void()> settled = {});
    ~FolderTreeWatch() override;

    // Stops for good; nothing reaches `changed` afterwards. Calling it again changes nothing.
    void stop();
    // Until stopped, and unless the folder itself turned out not to be watchable.
    bool isRunning() const;
    // Whether the worker's first look at the folder came back.
    bool isSettled() const;
    int watchedFolders() const;

    struct Shared;

private:
    FolderTreeWatch(double latencySeconds, std::function<void()> changed, std::function<void()> settled);
    // Called on the main thread with what the worker found.
    Q_INVOKABLE void settle(bool watching);
    Q_INVOKABLE void folderChanged();
    void windowEnded();

    std::function<void()> changed_;
    std::function<void()> whenSettled_;
    std::shared_ptr<Shared> shared_;
    QTimer window_;
    bool pending_ = false;
    bool failed_ = false;
    bool settled_ = false;
};
