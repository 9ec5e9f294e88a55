#include "UI/MainWindow/FolderPicker.h"

#include "App/AppModel.h"
#include "Settings/SlotLabels.h"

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
        done(live->monitor().pickedSlot(*path, enabled));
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
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, live, &services, id, current, owner, done](int result) {
                         if (result != QDialog::Accepted || !live) {
                             done(std::nullopt);
                             return;
                         }
                         // The share itself unless a folder below it was typed and is there.
                         FolderSlot start = current;
                         start.path = dialog->mountPoint();
                         const QString below = dialog->folder();
                         if (!below.isEmpty() && QFileInfo(*start.path + QLatin1Char('/') + below).isDir())
                             start.path = *start.path + QLatin1Char('/') + below;
                         chooseFolder(*live, services, id, start, owner.data(), done);
                     });
    dialog->open();
}

} // namespace FolderPicker
