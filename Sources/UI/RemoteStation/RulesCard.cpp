/*
 * Edits the two sending rules: how old a file must be before it is sent, and whether and when sent
 * files are deleted from this computer. Edits go straight into the model through updateSettings(),
 * and the model's settingsChanged signal brings them back to be logged and shown. A change made
 * elsewhere therefore takes the same path as one made here. The card keeps the last seen value of
 * each setting only to tell which of them changed.
 */
#include "UI/RemoteStation/RulesCard.h"

#include "Admin/AdminLock.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "UI/Admin/AdminOnly.h"
#include "UI/Common/NumberField.h"
#include "UI/Common/WrappingCheckBox.h"
#include "UI/RemoteStation/RemoteStationWindowServices.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel *plain(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The remembered values start from the current settings, so the first signal does not log existing
// values as changes.
RulesCard::RulesCard(RemoteStationModel &model, const RemoteStationWindowServices &services, QWidget *parent)
    : Card(nullptr, parent), model_(model), olderThan_(model.settings().olderThanMinutes),
      deleteEnabled_(model.settings().deleteEnabled), deleteAfter_(model.settings().deleteAfterDays) {
    setObjectName(QStringLiteral("rulesCard"));
    AdminLock &lock = services.adminLock();
    auto *stack = new QWidget;
    auto *column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *ageRow = new QWidget(stack);
    ageRow->setObjectName(QStringLiteral("ageRow"));
    ageRow->setToolTip(ageHelp);
    auto *age = new QHBoxLayout(ageRow);
    age->setContentsMargins(0, 0, 0, 0);
    age_ = new QCheckBox(QStringLiteral("Send files that are older than:"), ageRow);
    age_->setObjectName(QStringLiteral("sendOlderThan"));
    // Ticked and disabled for good: the age rule cannot be switched off, only its minutes can be
    // changed.
    age_->setChecked(true);
    age_->setEnabled(false);
    age->addWidget(age_);
    RemoteStationModel *live = &model_;
    // The field keeps no setting of its own: one function reads the model, the other writes to it.
    // The range runs from 0 to 1440 minutes, which is 24 hours.
    minutes_ = new NumberField([live] { return live->settings().olderThanMinutes; },
                               [live](qint64 value) {
                                   live->updateSettings(
                                       [value](RemoteStationSettings &s) { s.olderThanMinutes = value; });
                               },
                               0, 1440, ageRow);
    minutes_->setObjectName(QStringLiteral("olderThanMinutes"));
    age->addWidget(minutes_);
    age->addWidget(plain(QStringLiteral("Minutes."), ageRow));
    age->addStretch(1);
    column->addWidget(ageRow);

    auto *deleteRow = new QWidget(stack);
    deleteRow->setObjectName(QStringLiteral("deleteRow"));
    deleteRow->setToolTip(deleteHelp);
    auto *deletion = new QHBoxLayout(deleteRow);
    deletion->setContentsMargins(20, 0, 0, 0);
    // The longest rule: on a small screen at a large scale its words run on to a second line rather
    // than widen the page past the window.
    delete_ = new WrappingCheckBox(
        QStringLiteral("After Sending, Delete Files on this Computer that are older than:"), deleteRow);
    delete_->setObjectName(QStringLiteral("deleteEnabled"));
    deletion->addWidget(delete_);
    // The lower limit is 1 day, so 0 cannot be entered here; switching deletion off is the
    // checkbox's job.
    days_ = new NumberField([live] { return live->settings().deleteAfterDays; },
                            [live](qint64 value) {
                                live->updateSettings(
                                    [value](RemoteStationSettings &s) { s.deleteAfterDays = value; });
                            },
                            1, 3650, deleteRow);
    days_->setObjectName(QStringLiteral("deleteAfterDays"));
    deletion->addWidget(days_);
    deletion->addWidget(plain(QStringLiteral("Days."), deleteRow));
    deletion->addStretch(1);
    column->addWidget(deleteRow);
    // clicked comes only from a person's action, not from setChecked(), so refresh() can set the
    // box without writing the value back to the model.
    connect(delete_, &QCheckBox::clicked, this, [live](bool on) {
        live->updateSettings([on](RemoteStationSettings &s) { s.deleteEnabled = on; });
    });

    adminOnly_ = new AdminOnly(stack, lock, this);
    layout()->addWidget(adminOnly_);
    connect(&model_, &RemoteStationModel::settingsChanged, this, &RulesCard::settingsChanged);
    refresh();
}

// Compares each setting with its remembered copy and logs only real differences. If the minutes go
// from 5 to 10 and nothing else changes, olderThan_ becomes 10 and one line is logged; a second
// signal with the same settings logs nothing.
void RulesCard::settingsChanged() {
    const RemoteStationSettings &settings = model_.settings();
    if (settings.olderThanMinutes != olderThan_) {
        olderThan_ = settings.olderThanMinutes;
        AdminLock::logSettingChange(RemoteStationTexts::olderThanChangeLine(olderThan_));
    }
    if (settings.deleteEnabled != deleteEnabled_) {
        deleteEnabled_ = settings.deleteEnabled;
        // The line also takes the number of days, read from the new settings because deleteAfter_
        // is only brought up to date further down.
        AdminLock::logSettingChange(
            RemoteStationTexts::deleteEnabledChangeLine(deleteEnabled_, settings.deleteAfterDays));
    }
    if (settings.deleteAfterDays != deleteAfter_) {
        deleteAfter_ = settings.deleteAfterDays;
        AdminLock::logSettingChange(RemoteStationTexts::deleteAfterChangeLine(deleteAfter_));
    }
    // Runs even when none of the three values changed, so the controls always match the model
    // after a signal.
    refresh();
}

void RulesCard::refresh() {
    const RemoteStationSettings &settings = model_.settings();
    delete_->setChecked(settings.deleteEnabled);
    // The days matter only while deletion is on, so the field is locked otherwise; its stored
    // value is left alone.
    days_->setEnabled(settings.deleteEnabled);
    minutes_->storedValueChanged();
    days_->storedValueChanged();
}
