#include "UI/RemoteStation/RemoteStationWindowServices.h"

#include "Platform/UserDefaults.h"
#include "UI/MainWindow/TaskbarEntry.h"

#include <QCoreApplication>
#include <QFileDialog>

namespace {

const QString kKeepOnTop = QStringLiteral("popOutWindow.keepOnTop");
const QString kMessage = QStringLiteral("A folder on this Mac to send to the Backup Station");

void chooseWithDialog(const QString &startFolder, QWidget *parent,
                      std::function<void(std::optional<QString>)> done) {
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    // The desktop's folder dialog has no message line; its title carries the message.
    dialog->setWindowTitle(kMessage);
    if (!startFolder.isEmpty())
        dialog->setDirectory(startFolder);
    // A sheet on the window when there is one, else a dialog of its own over the application.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString &path) {
        *answered = true;
        done(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [done, answered](int) {
        if (!*answered) {
            *answered = true;
            done(std::nullopt);
        }
    });
    dialog->open();
}

} // namespace

void RemoteStationWindowServices::completeFor(const std::shared_ptr<UserDefaults> &domain) {
    if (!defaults)
        defaults = domain;
    if (!chooseFolder)
        chooseFolder = &chooseWithDialog;
    if (!quit)
        quit = [] { QCoreApplication::quit(); };
    if (!keepOnTop || !setKeepOnTop) {
        const std::shared_ptr<UserDefaults> store = defaults;
        keepOnTop = [store] { return store && store->boolForKey(kKeepOnTop); };
        setKeepOnTop = [store](bool on) {
            if (store)
                store->set(kKeepOnTop, on);
        };
    }
    if (!applyDockIcon) {
        const std::shared_ptr<UserDefaults> store = defaults;
        applyDockIcon = [store](bool show) { TaskbarEntry::apply(show, store.get()); };
    }
}
