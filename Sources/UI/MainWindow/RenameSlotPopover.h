#pragma once

#include "Settings/SlotID.h"
#include "UI/Common/Popover.h"

class AppModel;
class QLineEdit;
class QPushButton;

// Changes the label a folder slot is shown under; nothing is stored before Save (or Return, or
// Set Default).
class RenameSlotPopover : public Popover {
    Q_OBJECT
public:
    RenameSlotPopover(AppModel &model, const SlotID &id, QWidget *anchor);

    void save();
    void setDefault();

    QLineEdit *field() const { return field_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *defaultButton() const { return default_; }

private:
    AppModel &model_;
    SlotID id_;
    QLineEdit *field_;
    QPushButton *default_;
    QPushButton *cancel_;
    QPushButton *save_;
};
