#pragma once

#include "UI/Common/FullWindowContent.h"
#include "UI/RemoteStation/RemoteStationWindowServices.h"

#include <QDateTime>

class AdminLock;
class AdminLockButton;
class RemoteSendButton;
class RemoteStationModel;
class RemoteStationStatusArea;

// Everything inside a Remote Station's full window: the version line, the Main and Advanced tabs in
// a box, the status of the current or last send, and the bottom row with the padlock, the two quit
// buttons and Send Now; the panel-size button sits in the top-right corner. While the setup is
// locked the window does not stay at full size: it turns into the panel-size window.
class RemoteStationFullView : public FullWindowContent {
    Q_OBJECT
public:
    enum class Tab { main = mainTab, advanced };

    static inline const QString panelSizeHelp =
        QStringLiteral("Panel size — the small window with where it sends, its folders and Send Now");

    RemoteStationFullView(RemoteStationModel &model, RemoteStationWindowServices services,
                          QWidget *parent = nullptr);

    Tab tab() const { return Tab(currentTab()); }
    void setTab(Tab tab) { selectTab(int(tab)); }

    const RemoteStationWindowServices &services() const { return services_; }
    RemoteStationStatusArea *statusArea() const { return status_; }
    RemoteSendButton *sendButton() const { return send_; }
    AdminLockButton *lockButton() const { return lockButton_; }

protected:
    void showEvent(QShowEvent *event) override;
    QWidget *makeTabContent(int tab, QWidget *box) override;
    bool actionTakesReturn() const override;

private:
    void shrinkWhenLocked();
    QDateTime now() const;

    RemoteStationModel &model_;
    RemoteStationWindowServices services_;
    AdminLock &lock_;
    RemoteStationStatusArea *status_;
    AdminLockButton *lockButton_;
    RemoteSendButton *send_ = nullptr;
};
