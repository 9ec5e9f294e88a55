/*
 * Builds a framed button whose menu offers three ways to add a source, and hands the result to the
 * model. Each way opens a dialog with a blank slot and a callback; a slot that comes back goes to
 * AppModel::addSource, and the card itself keeps nothing of it. The model and the services are
 * held by reference, so both must outlive the card.
 */
#include "UI/MainWindow/AddSourceCard.h"

#include "App/AppModel.h"
#include "UI/Admin/AdminOnly.h"
#include "UI/Common/DashedFrame.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/MainWindow/FolderPicker.h"
#include "UI/MainWindow/MainWindowServices.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The starting point of all three dialogs: mounted and enabled, with the other fields at their
// defaults.
FolderSlot blankSlot() {
    FolderSlot slot;
    slot.kind = FolderSlot::Kind::mounted;
    slot.enabled = true;
    return slot;
}

} // namespace

AddSourceCard::AddSourceCard(AppModel &model, const MainWindowServices &services, QWidget *parent)
    : QWidget(parent), model_(model), services_(services) {
    setObjectName(QStringLiteral("addSourceCard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    frame_ = new DashedFrame(1.5, 6, 4);
    auto *row = new QHBoxLayout(frame_);
    row->setContentsMargins(10, 10, 10, 10);
    row->addStretch(1);
    button_ = new QPushButton(QStringLiteral("Add Remote Source"), frame_);
    button_->setObjectName(QStringLiteral("addRemoteSource"));
    button_->setAutoDefault(false);
    Symbols::setButtonSymbol(button_, QStringLiteral("plus"), Tints::primary(palette()), 12);
    menu_ = new QMenu(button_);
    QAction *ssh = menu_->addAction(QStringLiteral("Computer over SSH (no mounting)…"), this,
                                    &AddSourceCard::openSSHSheet);
    // Whether this entry can be chosen is settled here once; a sheet function supplied later would
    // not enable it.
    ssh->setEnabled(bool(services_.sshStationSheet));
    menu_->addAction(QStringLiteral("Folder or Mounted Share…"), this, &AddSourceCard::addFolder);
    menu_->addAction(QStringLiteral("Computer on Network…"), this, &AddSourceCard::addShareFolder);
    button_->setMenu(menu_);
    row->addWidget(button_);
    row->addStretch(1);
    frame_->setToolTip(help);
    outer->addWidget(new AdminOnly(frame_, this));
}

void AddSourceCard::addFolder() {
    // A throwaway id: it has no label of its own, so the folder dialog names the slot by the
    // default label of a new source.
    const SlotID temporary = SlotID::makeNew();
    QPointer<AppModel> live(&model_);
    FolderPicker::chooseFolder(model_, services_, temporary, blankSlot(), window(),
                               [live](std::optional<FolderSlot> picked) {
                                   // Nothing is added when no folder was picked or when the model
                                   // went away while the dialog was open.
                                   if (picked && live)
                                       live->addSource(*picked);
                               });
}

// Differs from addFolder only in the picker it calls; the fresh id serves the dialog and is not
// passed to addSource.
void AddSourceCard::addShareFolder() {
    QPointer<AppModel> live(&model_);
    FolderPicker::chooseShareFolder(model_, services_, SlotID::makeNew(), blankSlot(), window(),
                                    [live](std::optional<FolderSlot> picked) {
                                        if (picked && live)
                                            live->addSource(*picked);
                                    });
}

void AddSourceCard::openSSHSheet() {
    // The menu entry is disabled in this case, but the method is public and can be called
    // directly, and calling an empty std::function throws.
    if (!services_.sshStationSheet)
        return;
    QPointer<AppModel> live(&model_);
    services_.sshStationSheet(QStringLiteral("New source"), blankSlot(), window(),
                              [live](const FolderSlot &chosen) {
                                  if (live)
                                      live->addSource(chosen);
                              });
}
