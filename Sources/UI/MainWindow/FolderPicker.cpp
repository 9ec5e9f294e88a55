#include "UI/MainWindow/FolderPicker.h"

#include "App/AppModel.h"
#include "Settings/SlotLabels.h"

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

} // namespace FolderPicker
