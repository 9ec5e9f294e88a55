#include "RemoteStation/FolderTreeWatch.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <cmath>

std::unique_ptr<FolderTreeWatch> FolderTreeWatch::make(const QString &path, double latencySeconds,
                                                       std::function<void()> changed) {
    std::unique_ptr<FolderTreeWatch> watch(new FolderTreeWatch(path, latencySeconds, std::move(changed)));
    if (!watch->addTree(path))
        return nullptr;
    return watch;
}

FolderTreeWatch::FolderTreeWatch(const QString &path, double latencySeconds, std::function<void()> changed)
    : path_(QDir::cleanPath(path)), changed_(std::move(changed)), watcher_(new QFileSystemWatcher(this)) {
    const double seconds = std::isfinite(latencySeconds) ? std::clamp(latencySeconds, 0.0, 3600.0) : 3.0;
    window_.setSingleShot(true);
    window_.setInterval(int(std::lround(seconds * 1000.0)));
    connect(&window_, &QTimer::timeout, this, &FolderTreeWatch::windowEnded);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &FolderTreeWatch::folderChanged);
}

FolderTreeWatch::~FolderTreeWatch() {
    stop();
}

void FolderTreeWatch::stop() {
    window_.stop();
    pending_ = false;
    if (watcher_) {
        watcher_->disconnect(this);
        delete watcher_;
        watcher_ = nullptr;
    }
    watched_.clear();
}

// Adds the folder and, breadth first, the folders below it that are no links. False when not even
// the folder itself can be watched.
bool FolderTreeWatch::addTree(const QString &folder) {
    if (!watcher_)
        return false;
    QStringList queue{QDir::cleanPath(folder)};
    bool first = true;
    while (!queue.isEmpty() && watched_.size() < mostFolders) {
        const QString next = queue.takeFirst();
        if (watched_.contains(next))
            continue;
        const QFileInfo info(next);
        if (!info.isDir() || (info.isSymLink() && !first)) {
            if (first)
                return false;
            continue;
        }
        if (!watcher_->addPath(next)) {
            if (first)
                return false;
            continue;
        }
        first = false;
        watched_.insert(next);
        for (const QFileInfo &child : QDir(next).entryInfoList(
                 QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort))
            queue << child.absoluteFilePath();
    }
    return true;
}

void FolderTreeWatch::folderChanged(const QString &folder) {
    if (!watcher_)
        return;
    // Folders that went away drop out of the watch by themselves; new ones join it.
    if (!QFileInfo(folder).isDir()) {
        watched_.remove(folder);
    } else {
        for (const QFileInfo &child : QDir(folder).entryInfoList(
                 QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort)) {
            if (!watched_.contains(child.absoluteFilePath()))
                addTree(child.absoluteFilePath());
        }
    }
    if (window_.isActive()) {
        pending_ = true;
        return;
    }
    window_.start();
    if (changed_)
        changed_();
}

void FolderTreeWatch::windowEnded() {
    if (!pending_ || !watcher_)
        return;
    pending_ = false;
    window_.start();
    if (changed_)
        changed_();
}
