#pragma once

#include "UI/Common/EndEditingBackground.h"
#include "UI/RemoteStation/RemoteStationWindowServices.h"

#include <QDateTime>

class AdminLock;
class AdminLockButton;
class HoverCircleBody;
class PillTabs;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class RemoteSendButton;
class RemoteStationModel;
class RemoteStationStatusArea;

// Everything inside a Remote Station's full window: the version line, the Main and Advanced tabs in
// a box, the status of the current or last send, and the bottom row with the padlock, the two quit
// buttons and Send Now; the panel-size button sits in the top-right corner. While the setup is
// locked the window does not stay at full size: it turns into the panel-size window.
class RemoteStationFullView : public EndEditingBackground {
    Q_OBJECT
public:
    enum class Tab { main, advanced };

    static inline const QString panelSizeHelp =
        QStringLiteral("Panel size — the small window with where it sends, its folders and Send Now");

    RemoteStationFullView(RemoteStationModel &model, RemoteStationWindowServices services,
                          QWidget *parent = nullptr);

    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    // Return outside a text field presses an enabled Send Now; true when it did.
    bool handleReturn();

    const RemoteStationWindowServices &services() const { return services_; }
    QLabel *versionLabel() const { return version_; }
    PillTabs *tabBar() const { return tabs_; }
    QWidget *tabContent() const { return current_; }
    RemoteStationStatusArea *statusArea() const { return status_; }
    RemoteSendButton *sendButton() const { return send_; }
    AdminLockButton *lockButton() const { return lockButton_; }
    QPushButton *quitButton() const { return quit_; }
    QPushButton *relaunchButton() const { return relaunch_; }
    HoverCircleBody *panelSizeButton() const { return panelSize_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showTabContent();
    void shrinkWhenLocked();
    QDateTime now() const;

    RemoteStationModel &model_;
    RemoteStationWindowServices services_;
    AdminLock &lock_;
    Tab tab_ = Tab::main;
    QLabel *version_;
    PillTabs *tabs_;
    QFrame *box_;
    QVBoxLayout *boxLayout_;
    QWidget *current_ = nullptr;
    RemoteStationStatusArea *status_;
    AdminLockButton *lockButton_;
    QPushButton *quit_;
    QPushButton *relaunch_;
    RemoteSendButton *send_;
    HoverCircleBody *panelSize_;
};
