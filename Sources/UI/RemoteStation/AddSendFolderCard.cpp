/*
 * Opens the send-folder chooser on a click and appends the picked folder to the remote station
 * settings, unless its path is already there. The chooser answers through a callback, which checks
 * that the model and the card still exist before it uses them. A duplicate leaves the settings
 * alone; it is logged and named in a note that hides itself after a while. Button and note sit in
 * one frame, wrapped in AdminOnly with the services' lock.
 */
#include "UI/RemoteStation/AddSendFolderCard.h"

#include "Admin/AdminLock.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/RemoteStationModel.h"
#include "UI/Admin/AdminOnly.h"
#include "UI/Common/DashedFrame.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/RemoteStation/RemoteStationWindowServices.h"
#include "UI/RemoteStation/SendFolderChooser.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

AddSendFolderCard::AddSendFolderCard(RemoteStationModel &model, const RemoteStationWindowServices &services,
                                     QWidget *parent)
    : QWidget(parent), model_(model), services_(services) {
    setObjectName(QStringLiteral("addSendFolderCard"));
    AdminLock &lock = services_.adminLock();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new DashedFrame(1, 5, 4);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 14, 14, 14);
    button_ = new QPushButton(QStringLiteral("Add Folder to Send"), frame);
    button_->setObjectName(QStringLiteral("addFolderToSend"));
    button_->setAutoDefault(false);
    Symbols::setButtonSymbol(button_, QStringLiteral("plus"), Tints::primary(palette()), 12);
    column->addWidget(button_, 0, Qt::AlignHCenter);
    note_ = new QLabel(frame);
    note_->setObjectName(QStringLiteral("alreadyInListNote"));
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignHCenter);
    Tints::setSecondary(note_);
    note_->hide();
    column->addWidget(note_);
    outer->addWidget(new AdminOnly(frame, lock, this));
    connect(button_, &QPushButton::clicked, this, &AddSendFolderCard::addFolder);
}

void AddSendFolderCard::addFolder() {
    QPointer<RemoteStationModel> live(&model_);
    // The card is guarded apart from the model because the two matter differently: without the
    // model nothing can be added, while without the card the folder is still added and only the
    // note is left out.
    QPointer<AddSendFolderCard> self(this);
    SendFolderChooser::chooseSendFolder(
        std::nullopt, services_, window(), [live, self](std::optional<SendFolder> picked) {
            if (!picked || !live)
                return;
            for (const SendFolder &entry : live->settings().folders) {
                // Paths are compared as exact text. With "/data/a" in the list, picking "/data/a"
                // again ends here, whatever the other fields of the picked folder hold.
                if (entry.path == picked->path) {
                    Log::shared().info(QStringLiteral("remote"),
                                       QStringLiteral("folder already in the list: ") +
                                           LogEscape::escaped(picked->path));
                    if (self)
                        self->showAlreadyThere(picked->path);
                    return;
                }
            }
            const SendFolder added = *picked;
            // The lambda borrows the local folder by reference, so updateSettings() has to run it
            // before this callback returns.
            live->updateSettings(
                [&added](RemoteStationSettings &settings) { settings.folders.append(added); });
            AdminLock::logSettingChange(
                LogEscape::escaped(QStringLiteral("remote: added folder ") + added.path));
        });
}

void AddSendFolderCard::showAlreadyThere(const QString &path) {
    note_->setText(path + QStringLiteral(" is already in the list."));
    note_->show();
    QPointer<QLabel> note(note_);
    // The timer hides the note only if it still shows the text it was started for. If folder A is
    // named at 0 s and folder B at 4 s, A's timer finds B's text at 6 s and leaves it; B's own
    // timer hides it at 10 s.
    const QString shown = note_->text();
    QTimer::singleShot(noteMs, note_, [note, shown] {
        if (note && note->text() == shown)
            note->hide();
    });
}
