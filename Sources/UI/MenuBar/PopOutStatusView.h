#pragma once

#include "UI/MenuBar/StatusPanel.h"

// The panel-size window's content: the panel without Quit and without the tear-off handle; its
// headline goes into the window's title, and the admin unlock sheet shows over it when the full
// window is asked for while the lock is closed.
class PopOutStatusView : public StatusPanel {
    Q_OBJECT
public:
    explicit PopOutStatusView(AppModel &model, QWidget *parent = nullptr);

protected:
    QString place() const override;
    void showEvent(QShowEvent *event) override;

private:
    bool shownOnce_ = false;
};
