/*
 * Gives every watched folder its own QFileSystemWatcher and passes its directoryChanged on as the
 * handle's changed signal; a folder that cannot be added yields null instead of a handle.
 */
#include "Platform/InotifyFolderWatcher.h"

#include <QFileSystemWatcher>

namespace {
class InotifyFolderWatch : public FolderWatch {
public:
    InotifyFolderWatch() {
        connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::changed);
    }
    bool begin(const QString &folder) { return watcher_.addPath(folder); }

private:
    QFileSystemWatcher watcher_;
};
} // namespace

std::unique_ptr<FolderWatch> InotifyFolderWatcher::watch(const QString &folder) {
    auto handle = std::make_unique<InotifyFolderWatch>();
    if (!handle->begin(folder))
        return nullptr;
    return handle;
}
