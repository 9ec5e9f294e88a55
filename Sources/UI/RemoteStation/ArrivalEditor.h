#pragma once

#include "UI/Common/Popover.h"

#include <functional>

class QLineEdit;
class QPushButton;

// The small editor under a folder card's "Edit…": the name of a folder on the Backup Station that
// this folder's files go into, or nothing for straight in. It edits a text; the card stores it.
class ArrivalEditor : public Popover {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString &)> textEdited;
        std::function<void()> useFolderName;
        std::function<void()> save;
        std::function<void()> cancel;
    };

    ArrivalEditor(QWidget *anchor, const QString &text, const QString &folderName, Actions actions);

    void setText(const QString &text);
    QLineEdit *field() const { return field_; }
    QPushButton *useNameButton() const { return useName_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *cancelButton() const { return cancel_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Actions actions_;
    QLineEdit *field_;
    QPushButton *useName_;
    QPushButton *save_;
    QPushButton *cancel_;
};
