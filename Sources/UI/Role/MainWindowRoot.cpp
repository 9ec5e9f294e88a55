/*
 * Picks one content widget when constructed, from the launch state, and lets it fill the window
 * without margins; a role whose factory is empty gets a named placeholder instead, so there is
 * content to add for either role.
 */
#include "UI/Role/MainWindowRoot.h"

#include "UI/Placeholder/PlaceholderView.h"

#include <QVBoxLayout>

MainWindowRoot::MainWindowRoot(const AppRole::LaunchState &state, Contents contents, QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (AppRole::showsRemoteStation(state))
        content_ = contents.remoteStation
                       ? contents.remoteStation(this)
                       : new PlaceholderView(QStringLiteral("RemoteStationFullView"), this);
    else
        content_ = contents.backupStation ? contents.backupStation(this)
                                          : new PlaceholderView(QStringLiteral("ContentView"), this);
    layout->addWidget(content_);
}
