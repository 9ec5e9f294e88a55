#pragma once

#include "UI/Common/ProminentButton.h"

class AppModel;

// "Backup Now", or "Stop" while a run runs, in the action row of both small windows. The admin
// lock never disables it: operators may back up while the settings are locked.
class PanelBackupButton : public ProminentButton {
    Q_OBJECT
public:
    explicit PanelBackupButton(AppModel &model, QWidget *parent = nullptr);

    void refresh();
    bool isStop() const { return isStop_; }

private:
    AppModel &model_;
    bool isStop_ = false;
};
