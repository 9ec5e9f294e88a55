#pragma once

#include "Settings/SlotID.h"
#include "UI/Common/Popover.h"

#include <optional>

class AppModel;
class QLabel;
class QLineEdit;
class QPushButton;

// Changes the name of the folder in the destination that a source is backed up into. An unusable
// name, or one another source already saves under, shows in red and cannot be saved.
class SavesToPopover : public Popover {
    Q_OBJECT
public:
    SavesToPopover(AppModel &model, const SlotID &id, QWidget *anchor);

    // What keeps the typed name from being saved, if anything.
    std::optional<QString> problem() const;
    void save();
    void useFolderName();

    QLineEdit *field() const { return field_; }
    QLabel *note() const { return note_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *folderNameButton() const { return folderName_; }

private:
    void refresh();

    AppModel &model_;
    SlotID id_;
    QLineEdit *field_;
    QLabel *note_;
    QPushButton *folderName_;
    QPushButton *cancel_;
    QPushButton *save_;
};
