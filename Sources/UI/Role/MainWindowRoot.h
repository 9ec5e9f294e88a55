#pragma once

#include "RemoteStation/AppRole.h"

#include <QWidget>

#include <functional>

// The content of the main window for the role this process runs as: the Remote Station's full
// window when it runs as a Remote Station (and its model exists), else the Backup Station's.
class MainWindowRoot : public QWidget {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget *(QWidget *parent)>;

    struct Contents {
        // Placeholders until the windows of both roles exist.
        ContentFactory backupStation;
        ContentFactory remoteStation;
    };

    explicit MainWindowRoot(const AppRole::LaunchState &state, Contents contents = {},
                            QWidget *parent = nullptr);

    QWidget *content() const { return content_; }

private:
    QWidget *content_ = nullptr;
};
