#include "UI/RemoteStation/RemoteStationMainTab.h"

#include "RemoteStation/RemoteStationModel.h"
#include "UI/Common/EndEditingBackground.h"
#include "UI/Common/NoInitialFocus.h"
#include "UI/RemoteStation/AddSendFolderCard.h"
#include "UI/RemoteStation/RulesCard.h"
#include "UI/RemoteStation/SendFolderCard.h"
#include "UI/RemoteStation/SendToCard.h"

#include <QVBoxLayout>

RemoteStationMainTab::RemoteStationMainTab(RemoteStationModel &model,
                                           const RemoteStationWindowServices &services, QWidget *parent)
    : QScrollArea(parent), model_(model), services_(services) {
    setObjectName(QStringLiteral("remoteMainTab"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *page = new EndEditingBackground;
    page->setObjectName(QStringLiteral("remoteMainPage"));
    column_ = new QVBoxLayout(page);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);
    new NoInitialFocus(page);

    sendTo_ = new SendToCard(model_, services_, page);
    column_->addWidget(sendTo_);
    rules_ = new RulesCard(model_, services_, page);
    column_->addWidget(rules_);
    add_ = new AddSendFolderCard(model_, services_, page);
    column_->addWidget(add_);
    column_->addStretch(1);
    setWidget(page);

    connect(&model_, &RemoteStationModel::settingsChanged, this, &RemoteStationMainTab::syncFolders);
    syncFolders();
}

void RemoteStationMainTab::syncFolders() {
    const QList<SendFolder> &folders = model_.settings().folders;
    bool sameOrder = folders.size() == folders_.size();
    for (qsizetype i = 0; sameOrder && i < folders.size(); ++i)
        sameOrder = folders_[i]->folder().id == folders[i].id;
    if (sameOrder) {
        // Each card gets a fresh copy of its entry.
        for (qsizetype i = 0; i < folders.size(); ++i) {
            if (!(folders_[i]->folder() == folders[i]))
                folders_[i]->setFolder(folders[i]);
        }
        return;
    }
    for (SendFolderCard *card : folders_) {
        card->hide();
        card->deleteLater();
    }
    folders_.clear();
    // The folder cards sit between the rules card and the add card, in stored order.
    int index = column_->indexOf(rules_) + 1;
    for (const SendFolder &folder : folders) {
        auto *card = new SendFolderCard(model_, services_, folder, widget());
        column_->insertWidget(index++, card);
        folders_.append(card);
    }
}
