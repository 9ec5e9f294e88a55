/*
 * Turns the answer of the folder dialog supplied by the services into a complete entry and hands
 * it to the caller, who stores it.
 */
#include "UI/RemoteStation/SendFolderChooser.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <QUuid>

namespace SendFolderChooser {

void chooseSendFolder(const std::optional<SendFolder> &current, const RemoteStationWindowServices &services,
                      QWidget *parent, std::function<void(std::optional<SendFolder>)> done) {
    // With no dialog to show, the caller gets the same answer as after a cancel, before this call
    // returns.
    if (!services.chooseFolder) {
        done(std::nullopt);
        return;
    }
    const QString start = current ? current->path : QString();
    // Both are captured by value: the dialog may answer after the caller's references have ended.
    services.chooseFolder(start, parent, [current, done](std::optional<QString> path) {
        if (!path || path->isEmpty()) {
            done(std::nullopt);
            return;
        }
        SendFolder folder;
        if (current) {
            folder = *current;
        } else {
            folder.id = QUuid::createUuid();
            folder.enabled = true;
            folder.arrivesAs.reset();
        }
        folder.path = *path;
        // No bookmarks here: the folder is found again by its path.
        folder.bookmark.reset();
        Log::shared().info(QStringLiteral("remote"),
                           QStringLiteral("folder to send: ") + LogEscape::escaped(folder.path));
        done(folder);
    });
}

} // namespace SendFolderChooser
