#pragma once

#include "RemoteStation/StationRole.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

// The sheet that asks whether to make this computer the other role: a warning title, the
// explanation, "Cancel" (also the Escape key) and the destructive "Change to …". Each button runs
// its action and closes the sheet.
class ConfirmRoleSheet : public QDialog {
    Q_OBJECT
public:
    ConfirmRoleSheet(StationRole from, StationRole to, const QString &text, std::function<void()> cancel,
                     std::function<void()> apply, QWidget *parent = nullptr);

    StationRole from() const { return from_; }
    StationRole to() const { return to_; }
    // "Make this computer a <role>?"
    QString titleText() const;
    QString text() const;
    QPushButton *cancelButton() const { return cancelButton_; }
    QPushButton *applyButton() const { return applyButton_; }

    void reject() override;

private:
    StationRole from_;
    StationRole to_;
    std::function<void()> cancel_;
    std::function<void()> apply_;
    QLabel *title_ = nullptr;
    QLabel *text_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QPushButton *applyButton_ = nullptr;
};
