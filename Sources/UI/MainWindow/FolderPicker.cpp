/*
 * Turns a choice made in a dialog into a FolderSlot and hands it to the caller's callback.
 * chooseShareFolder connects a share first and, once its dialog is accepted, goes on to
 * chooseFolder with a start path at or below the mount point. chooseFolder opens the dialog
 * supplied by the services and has the folder monitor make the slot. The dialogs end after the
 * call has returned, so the callbacks hold the model through a QPointer.
 */
#include "UI/MainWindow/FolderPicker.h"

#include "App/AppModel.h"
#include "App/BoundedLook.h"
#include "Settings/SlotLabels.h"

#include "UI/Common/FolderDialog.h"
#include "UI/Shares/ShareAddressDialog.h"

#include <QFileInfo>
#include <QPointer>

namespace FolderPicker {

void chooseFolder(AppModel &model, const MainWindowServices &services, const SlotID &id,
                  const FolderSlot &current, QWidget *parent,
                  std::function<void(std::optional<FolderSlot>)> done) {
    if (!services.chooseFolder) {
        done(std::nullopt);
        return;
    }
    const QString message = model.labels().label(id);
    const QString start = current.path.value_or(QString());
    const bool enabled = current.enabled;
    QPointer<AppModel> live(&model);
    services.chooseFolder(message, start, parent, [live, enabled, done](std::optional<QString> path) {
        if (!path || path->isEmpty() || !live) {
            done(std::nullopt);
            return;
        }
        // What the folder is (its share, its folder number) is asked of its disk or server, which may
        // not answer: a pick whose answer is late is taken when it comes.
        const FolderMonitor::PickedSlotMaker picked = live->monitor().pickedSlotMaker();
        const auto whenLate = [live, done](FolderSlot slot) {
            if (live)
                done(std::move(slot));
        };
        // An answer within lookLimit is returned here and goes straight to done; otherwise
        // whenLate is left to deliver it. The question carries only the maker, the path and the
        // switch, not the model.
        if (const std::optional<FolderSlot> slot = BoundedLook<FolderSlot>::ask(
                [picked, folder = *path, enabled] { return picked(folder, enabled); },
                FolderDialog::lookLimit, whenLate))
            done(*slot);
    });
}

void chooseShareFolder(AppModel &model, const MainWindowServices &services, const SlotID &id,
                       const FolderSlot &current, QWidget *parent,
                       std::function<void(std::optional<FolderSlot>)> done) {
    QPointer<AppModel> live(&model);
    auto *dialog = new ShareAddressDialog(
        [live](const QString &shareURL, std::function<void(const ShareMounter::Result &)> connected) {
            if (live)
                live->monitor().connectShare(shareURL, std::move(connected));
        },
        parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    const QPointer<QWidget> owner(parent);
    // The services are captured by reference and must outlive the dialog, while the owner may
    // close first and then counts as no parent.
    QObject::connect(
        dialog, &QDialog::finished, dialog, [dialog, live, &services, id, current, owner, done](int result) {
            if (result != QDialog::Accepted || !live) {
                done(std::nullopt);
                return;
            }
            // The share itself unless a folder below it was typed and is there.
            FolderSlot start = current;
            start.path = dialog->mountPoint();
            const QString below = dialog->folder();
            // With a mount point of /mnt/media and "films/new" typed, this tries
            // /mnt/media/films/new. If that is no directory, or no answer comes in time, the
            // picker opens at /mnt/media.
            const QString typed = *start.path + QLatin1Char('/') + below;
            if (!below.isEmpty() &&
                BoundedLook<bool>::ask([typed] { return QFileInfo(typed).isDir(); }, FolderDialog::lookLimit)
                    .value_or(false))
                start.path = typed;
            chooseFolder(*live, services, id, start, owner.data(), done);
        });
    dialog->open();
}

} // namespace FolderPicker
