#pragma once

#include "UI/Common/TabPage.h"

#include "Settings/SlotID.h"

#include <QHash>

class AddSourceCard;
class AppModel;
class FolderRowView;
class NumberField;
class QCheckBox;
class QPushButton;
class QVBoxLayout;
struct MainWindowServices;

// The Main tab of the full window: the destination, the backup and delete rules with the preview
// of what the delete rule would remove, the sources, the card that adds a source and the card of
// the Remote Stations that send here, on one scrolling page.
class MainTabView : public TabPage {
    Q_OBJECT
public:
    MainTabView(AppModel &model, const MainWindowServices &services, QWidget *parent = nullptr);

    void showWhatWouldBeDeleted();
    // Adds and removes source rows to match the settings, in their order.
    void syncSourceRows();

    FolderRowView *row(const SlotID &id) const;
    QList<FolderRowView *> sourceRows() const;
    QWidget *rulesCard() const { return rulesCard_; }
    NumberField *minutesField() const { return minutes_; }
    NumberField *daysField() const { return days_; }
    QCheckBox *deleteBox() const { return deleteBox_; }
    QPushButton *previewButton() const { return preview_; }
    AddSourceCard *addSourceCard() const { return addSource_; }

    // "Lists every file that “delete after <d> days” would remove from the sources, …".
    static QString previewToolTip(qint64 days);

private:
    void refreshRules();
    // Tab goes down the page as it reads: the source rows (made after the cards below them, and
    // whenever a source is added) come before the card that adds a source.
    void orderTabChain();

    AppModel &model_;
    const MainWindowServices &services_;
    FolderRowView *destination_;
    QWidget *rulesCard_;
    NumberField *minutes_;
    QCheckBox *deleteBox_;
    NumberField *days_;
    QPushButton *preview_;
    QWidget *sourcesBox_;
    QVBoxLayout *sources_;
    QHash<SlotID, FolderRowView *> rows_;
    QList<SlotID> shownOrder_;
    AddSourceCard *addSource_;
    QWidget *sendingStationsCard_ = nullptr;
};
