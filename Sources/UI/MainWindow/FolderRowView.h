#pragma once

#include "Settings/FolderSlot.h"
#include "Settings/SlotID.h"
#include "UI/Common/Card.h"
#include "UI/MainWindow/RenameSlotPopover.h"
#include "UI/MainWindow/SavesToPopover.h"

#include <QMessageBox>
#include <QPointer>

#include <optional>

class AppModel;
class ConnectionTag;
class DiskSpaceGauge;
class ElidedLabel;
class FolderStatusDot;
class KeptCopiesButton;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
struct MainWindowServices;

// One folder slot of the Main tab in a card: whether it takes part, its label, how it is reached,
// whether it is there now, where it is, how to change it, where in the destination it saves, and,
// for sources that are not fixed, its removal. Reads its slot afresh at every refresh.
class FolderRowView : public Card {
    Q_OBJECT
public:
    FolderRowView(AppModel &model, const MainWindowServices &services, const SlotID &id,
                  QWidget *parent = nullptr);

    const SlotID &id() const { return id_; }
    void refresh();

    // The actions of the row's controls.
    void setIncluded(bool included);
    void openRename();
    void openSavesTo();
    void confirmRemove();
    void chooseFolder();
    // A folder of a share given by its address (connected first, with the login dialog if needed).
    void chooseShareFolder();
    void openSSHSheet();
    void copyPath();
    // The header's right-click menu as it is now.
    QMenu *makeHeaderMenu();

    bool isRemovable() const;
    QCheckBox *includeBox() const { return include_; }
    ConnectionTag *tag() const { return tag_; }
    QToolButton *trashButton() const { return trash_; }
    FolderStatusDot *statusDot() const { return dot_; }
    QWidget *locationLine() const { return location_; }
    ElidedLabel *locationBox() const { return locationText_; }
    QPushButton *changeButton() const { return change_; }
    QMenu *changeMenu() const { return changeMenu_; }
    QToolButton *revealButton() const { return reveal_; }
    QWidget *savesToLine() const { return savesTo_; }
    ElidedLabel *savesToPathLabel() const { return savesToPath_; }
    QPushButton *editSavesToButton() const { return editSavesTo_; }
    DiskSpaceGauge *gauge() const { return gauge_; }
    QLabel *keptFilesLabel() const { return keptFiles_; }
    KeptCopiesButton *keptCopiesButton() const { return keptCopies_; }
    RenameSlotPopover *renamePopover() const { return rename_; }
    SavesToPopover *savesToPopover() const { return savesToPopover_; }
    QMessageBox *removalDialog() const { return removal_; }

private:
    void makeHeaderLine();
    void makeLocationLine();
    void makeThirdLine(QVBoxLayout *column);
    FolderSlot slot() const;

    AppModel &model_;
    const MainWindowServices &services_;
    SlotID id_;
    std::optional<FolderSlot> drawn_;

    QWidget *header_;
    QCheckBox *include_;
    ConnectionTag *tag_;
    QToolButton *trash_ = nullptr;
    QWidget *location_;
    FolderStatusDot *dot_;
    QWidget *locationFrame_;
    ElidedLabel *locationText_;
    QPushButton *change_;
    QMenu *changeMenu_ = nullptr;
    QToolButton *reveal_;
    QWidget *savesTo_ = nullptr;
    ElidedLabel *savesToPath_ = nullptr;
    QPushButton *editSavesTo_ = nullptr;
    DiskSpaceGauge *gauge_ = nullptr;
    QLabel *keptFiles_ = nullptr;
    KeptCopiesButton *keptCopies_ = nullptr;
    QPointer<RenameSlotPopover> rename_;
    QPointer<SavesToPopover> savesToPopover_;
    QPointer<QMessageBox> removal_;
};
