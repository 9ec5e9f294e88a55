/*
 * Builds the fixed cards once and keeps the folder cards between them in step with the stored
 * list. Each settingsChanged runs syncFolders(), which updates the cards in place while ids and
 * order match, so the same widgets live on through an edit, and makes them anew when they don't.
 */
#include "UI/RemoteStation/RemoteStationMainTab.h"

#include "RemoteStation/RemoteStationModel.h"
#include "UI/RemoteStation/AddSendFolderCard.h"
#include "UI/RemoteStation/RulesCard.h"
#include "UI/RemoteStation/SendFolderCard.h"
#include "UI/RemoteStation/SendToCard.h"

#include <QVBoxLayout>

RemoteStationMainTab::RemoteStationMainTab(RemoteStationModel &model,
                                           const RemoteStationWindowServices &services, QWidget *parent)
    : TabPage(parent), model_(model), services_(services) {
    setObjectName(QStringLiteral("remoteMainTab"));
    QWidget *page = this->page();
    page->setObjectName(QStringLiteral("remoteMainPage"));
    QVBoxLayout *column = pageColumn();

    sendTo_ = new SendToCard(model_, services_, page);
    column->addWidget(sendTo_);
    rules_ = new RulesCard(model_, services_, page);
    column->addWidget(rules_);
    add_ = new AddSendFolderCard(model_, services_, page);
    column->addWidget(add_);
    finishPage();

    connect(&model_, &RemoteStationModel::settingsChanged, this, &RemoteStationMainTab::syncFolders);
    syncFolders();
}

void RemoteStationMainTab::syncFolders() {
    const QList<SendFolder> &folders = model_.settings().folders;
    // The size is compared first, which keeps folders_[i] in range. Cards A, B against folders A,
    // B are updated in place; against B, A or A, B, C they are replaced.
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
        // deleteLater() waits for the event loop, as a card's own signal may have led here; hiding
        // takes the old card off the page until then.
        card->hide();
        card->deleteLater();
    }
    folders_.clear();
    // The folder cards sit between the rules card and the add card, in stored order.
    int index = pageColumn()->indexOf(rules_) + 1;
    for (const SendFolder &folder : folders) {
        auto *card = new SendFolderCard(model_, services_, folder, widget());
        pageColumn()->insertWidget(index++, card);
        folders_.append(card);
    }
}
