#pragma once

#include "UI/Common/ProminentButton.h"

class RemoteStationModel;

// The small windows' Send Now, which reads "Stop" while a send runs; `place` names where it sits
// in its log lines ("panel" or "panel-size window").
class PanelRemoteSendButton : public ProminentButton {
    Q_OBJECT
public:
    PanelRemoteSendButton(RemoteStationModel &model, const QString &place, QWidget *parent = nullptr);

    bool isStop() const;
    void refresh();

private:
    void act();

    RemoteStationModel &model_;
    QString place_;
};
