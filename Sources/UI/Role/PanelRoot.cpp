#include "UI/Role/PanelRoot.h"

#include "UI/FlowMap/BackupStationFlowMap.h"
#include "UI/Placeholder/PlaceholderView.h"

#include <QVBoxLayout>

PanelRoot::PanelRoot(const AppRole::LaunchState &state, bool inPanel, Contents contents, QWidget *parent)
    : QWidget(parent), inPanel_(inPanel) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (AppRole::showsRemoteStation(state)) {
        content_ = contents.remoteStation
                       ? contents.remoteStation(inPanel, this)
                       : new PlaceholderView(QStringLiteral("RemoteStationPanelView"), this);
    } else if (contents.backupStation) {
        content_ = contents.backupStation(inPanel, this);
    } else {
        content_ = new PlaceholderView(
            inPanel ? QStringLiteral("StatusPanel") : QStringLiteral("PopOutStatusView"), this);
    }
    layout->addWidget(content_);
    // Until the Backup Station's panel content exists, its flow map sits under the placeholder.
    if (!AppRole::showsRemoteStation(state) && !contents.backupStation) {
        if (QWidget *map = BackupStationFlowMap::forCurrentModel(this))
            layout->addWidget(map);
    }
    // The panel takes the height its content asks for; the pop-out window may be resized freely.
    setSizePolicy(QSizePolicy::Preferred, inPanel ? QSizePolicy::Fixed : QSizePolicy::Preferred);
}
