#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QFileSystemWatcher;

// Watches a folder and the folders below it (through inotify), and calls `changed` on the main
// thread when an entry anywhere in them is added, removed or renamed. After a quiet spell the first
// change is reported at once; later ones are gathered for the latency period. New folders are
// watched as they appear, up to a limit beyond which the owner's timer has to do.
class FolderTreeWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int mostFolders = 4096;

    // Nothing when the folder cannot be watched at all.
    static std::unique_ptr<FolderTreeWatch> make(const QString &path, double latencySeconds,
                                                 std::function<void()> changed);
    ~FolderTreeWatch() override;

    // Stops for good; nothing reaches `changed` afterwards. Calling it again changes nothing.
    void stop();
    bool isRunning() const { return watcher_ != nullptr; }
    int watchedFolders() const { return int(watched_.size()); }

private:
    FolderTreeWatch(const QString &path, double latencySeconds, std::function<void()> changed);
    bool addTree(const QString &folder);
    void folderChanged(const QString &folder);
    void windowEnded();

    QString path_;
    std::function<void()> changed_;
    QFileSystemWatcher *watcher_ = nullptr;
    QSet<QString> watched_;
    QTimer window_;
    bool pending_ = false;
};
