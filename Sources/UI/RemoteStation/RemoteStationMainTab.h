#pragma once

#include "UI/Common/TabPage.h"

#include <QList>
#include <QUuid>

class AddSendFolderCard;
class RemoteStationModel;
class RulesCard;
class SendFolderCard;
class SendToCard;
struct RemoteStationWindowServices;

// The Remote Station's Main tab: the Backup Station it sends to, the send and delete rules, one card
// per folder to send in the stored order, and the card that adds a folder, in one scrolling column.
class RemoteStationMainTab : public TabPage {
    Q_OBJECT
public:
    RemoteStationMainTab(RemoteStationModel &model, const RemoteStationWindowServices &services,
                         QWidget *parent = nullptr);

    SendToCard *sendToCard() const { return sendTo_; }
    RulesCard *rulesCard() const { return rules_; }
    QList<SendFolderCard *> folderCards() const { return folders_; }
    AddSendFolderCard *addCard() const { return add_; }

private:
    void syncFolders();

    RemoteStationModel &model_;
    const RemoteStationWindowServices &services_;
    SendToCard *sendTo_;
    RulesCard *rules_;
    QList<SendFolderCard *> folders_;
    AddSendFolderCard *add_;
};
