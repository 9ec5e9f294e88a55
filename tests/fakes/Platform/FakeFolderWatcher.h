#pragma once

#include "Platform/FolderWatcher.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>

// Hands out plain watches and lets a test signal a change of a folder to its live watches.
// Main thread only.
class FakeFolderWatcher : public FolderWatcher {
public:
    std::unique_ptr<FolderWatch> watch(const QString &folder) override {
        watchedFolders_.append(folder);
        auto handle = std::make_unique<FolderWatch>();
        live_.append({folder, QPointer<FolderWatch>(handle.get())});
        return handle;
    }

    // Emits changed() on every live watch of the folder.
    void signalChange(const QString &folder) {
        for (const auto &entry : live_) {
            if (entry.first == folder && entry.second)
                Q_EMIT entry.second->changed();
        }
    }
    // Every folder ever asked for, in order.
    QStringList watchedFolders() const { return watchedFolders_; }
    int liveWatchCount(const QString &folder) const {
        int count = 0;
        for (const auto &entry : live_)
            count += entry.first == folder && entry.second ? 1 : 0;
        return count;
    }

private:
    QStringList watchedFolders_;
    QList<QPair<QString, QPointer<FolderWatch>>> live_;
};
