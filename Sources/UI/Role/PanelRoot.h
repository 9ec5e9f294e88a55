#pragma once

#include "RemoteStation/AppRole.h"

#include <QWidget>

#include <functional>

// The content of the menu-bar panel (inPanel) and of the pop-out window for the role this process
// runs as. In the panel its height is its ideal height, so the panel sizes itself to it.
class PanelRoot : public QWidget {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget *(bool inPanel, QWidget *parent)>;

    struct Contents {
        // Placeholders until the panels of both roles exist.
        ContentFactory backupStation;
        ContentFactory remoteStation;
    };

    PanelRoot(const AppRole::LaunchState &state, bool inPanel, Contents contents = {},
              QWidget *parent = nullptr);

    bool inPanel() const { return inPanel_; }
    QWidget *content() const { return content_; }

private:
    bool inPanel_;
    QWidget *content_ = nullptr;
};
