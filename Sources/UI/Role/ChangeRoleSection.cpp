/*
 * Shows the role read from a RoleChange and turns its signals into dialogs. A click on the button
 * goes to requestChange(); the confirmingChanged signal then brings up the ConfirmRoleSheet, and
 * refusalChanged the alert. The dialogs report back through the same RoleChange, which holds the
 * state; this section keeps just guarded pointers to the open dialogs.
 */
#include "UI/Role/ChangeRoleSection.h"

#include "RemoteStation/RoleChange.h"
#include "UI/Role/ConfirmRoleSheet.h"
#include "UI/Role/RoleIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

ChangeRoleSection::ChangeRoleSection(RoleChange &change, QWidget *parent)
    : QGroupBox(QStringLiteral("This Computer's Role"), parent), change_(change) {
    // Read once: nothing here updates the icon, name or description later.
    const StationRole role = change_.currentRole();
    auto *row = new QHBoxLayout(this);

    icon_ = new QLabel(this);
    icon_->setPixmap(RoleIcon::icon(role).pixmap(24, 24));
    row->addWidget(icon_, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    name_ = new QLabel(StationRoles::displayName(role), this);
    QFont semibold = name_->font();
    semibold.setWeight(QFont::DemiBold);
    name_->setFont(semibold);
    column->addWidget(name_);
    description_ = new QLabel(StationRoles::description(role), this);
    description_->setWordWrap(true);
    description_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(description_);
    row->addLayout(column, 1);

    changeButton_ = new QPushButton(tr("Change Role…"), this);
    connect(changeButton_, &QPushButton::clicked, &change_, &RoleChange::requestChange);
    row->addWidget(changeButton_, 0, Qt::AlignVCenter);

    connect(&change_, &RoleChange::confirmingChanged, this, &ChangeRoleSection::showSheet);
    connect(&change_, &RoleChange::refusalChanged, this, &ChangeRoleSection::showAlert);
}

QString ChangeRoleSection::roleName() const {
    return name_->text();
}

QString ChangeRoleSection::roleDescription() const {
    return description_->text();
}

void ChangeRoleSection::showSheet() {
    const std::optional<StationRole> to = change_.confirming();
    // The signal carries no value, so the state is asked for. An empty one leaves an open sheet
    // alone, and a second sheet is not stacked on the first.
    if (!to || sheet_)
        return;
    RoleChange *change = &change_;
    sheet_ = new ConfirmRoleSheet(
        change_.currentRole(), *to, change_.confirmationText(*to), [change] { change->cancel(); },
        [change] { change->confirm(); }, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // Comes after cancel() or confirm(), since the sheet runs its callback before it closes.
    connect(sheet_, &QDialog::finished, this, [change] { change->sheetClosed(); });
    sheet_->open();
}

void ChangeRoleSection::showAlert() {
    const std::optional<QString> refusal = change_.refusal();
    if (!refusal || alert_)
        return;
    // Created without standard buttons, so the OK added below is the only one and Escape counts as
    // pressing it.
    alert_ = new QMessageBox(QMessageBox::Warning, tr("Can't change the role now"),
                             tr("Can't change the role now"), QMessageBox::NoButton, this);
    alert_->setInformativeText(*refusal);
    alert_->addButton(tr("OK"), QMessageBox::RejectRole);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    RoleChange *change = &change_;
    connect(alert_, &QMessageBox::finished, this, [change] { change->dismissRefusal(); });
    alert_->open();
}
