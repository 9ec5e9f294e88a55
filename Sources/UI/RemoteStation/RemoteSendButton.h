#pragma once

#include <QPushButton>

class RemoteStationModel;

// The full window's Send Now button, which reads "Stop" while a send runs. It never changes the
// model itself: the engine does, and the button follows.
class RemoteSendButton : public QPushButton {
    Q_OBJECT
public:
    explicit RemoteSendButton(RemoteStationModel &model, QWidget *parent = nullptr);

    bool isStop() const;
    // Return in the window presses the send form only.
    bool takesReturn() const;
    void refresh();

private:
    void act();

    RemoteStationModel &model_;
};
