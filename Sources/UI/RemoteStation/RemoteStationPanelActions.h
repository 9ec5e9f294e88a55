#pragma once

#include "UI/Common/SmallWindowButtons.h"

#include <QWidget>

#include <functional>

class AdminLock;
class MapStatusFlipButton;
class PanelRemoteSendButton;
class QPushButton;
class RemoteStationModel;
struct RemoteStationWindowServices;

// The action row of the Remote Station's small windows: the admin lock, Send Now or Stop, the
// card's flip button and, in the tray icon's panel only, Quit.
class RemoteStationPanelActions : public QWidget {
    Q_OBJECT
public:
    static inline const QString lockNowHelp =
        QStringLiteral("Lock now — operators can then only watch and send");
    static inline const QString unlockHelp =
        QStringLiteral("Asks for the admin password, then shows every setting");

    RemoteStationPanelActions(RemoteStationModel &model, const RemoteStationWindowServices &services,
                              bool inPanel, bool showingStatus, std::function<void()> onFlip,
                              QWidget *parent = nullptr);

    void setShowingStatus(bool showingStatus);
    void refresh();

    QPushButton *lockButton() const { return lockButtons_.lock; }
    QPushButton *unlockButton() const { return lockButtons_.unlock; }
    PanelRemoteSendButton *sendButton() const { return send_; }
    MapStatusFlipButton *flipButton() const { return flip_; }
    QPushButton *quitButton() const { return quit_; }

private:
    AdminLock &adminLock_;
    SmallWindowButtons::LockButtons lockButtons_;
    PanelRemoteSendButton *send_ = nullptr;
    MapStatusFlipButton *flip_ = nullptr;
    QPushButton *quit_ = nullptr;
};
