#include "UI/Common/FolderDialog.h"

#include "App/BoundedLook.h"
#include "Platform/GvfsShareFolder.h"
#include "Platform/MountTable.h"
#include "UI/Common/ShareSidebarDelegate.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QUrl>

#include <memory>

namespace FolderDialog {

QString startFolder(const QString &current) {
    if (current.isEmpty())
        return QDir::homePath();
    // A folder whose disk or server does not answer in time is as good as not there for the dialog,
    // which would otherwise wait for it on the main thread.
    const std::optional<bool> isFolder =
        BoundedLook<bool>::ask([current] { return QFileInfo(current).isDir(); }, lookLimit);
    return isFolder.value_or(false) ? current : QDir::homePath();
}

QStringList mountedShares(const QString &gvfsFolder) {
    if (gvfsFolder.isEmpty())
        return {};
    // GVfs's folder hangs with a share's server; the dialog then lists no shares.
    return BoundedLook<QStringList>::ask(
               [gvfsFolder] {
                   QStringList shares;
                   const QDir folder(gvfsFolder);
                   for (const QString &name :
                        folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                       if (GvfsShareFolder::parse(name))
                           shares << folder.filePath(name);
                   }
                   return shares;
               },
               lookLimit)
        .value_or(QStringList());
}

void choose(const QString &title, const QString &current, QWidget *parent,
            std::function<void(std::optional<QString>)> done) {
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    dialog->setWindowTitle(title);
    dialog->setDirectory(startFolder(current));
    QList<QUrl> places = dialog->sidebarUrls();
    for (const QString &share : mountedShares(MountTable::defaultGvfsFolder()))
        places << QUrl::fromLocalFile(share);
    dialog->setSidebarUrls(places);
    // The dialog's place list: its mounted shares named by share and server.
    if (auto *sidebar = dialog->findChild<QListView *>(QStringLiteral("sidebar")))
        sidebar->setItemDelegate(new ShareSidebarDelegate(sidebar));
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

} // namespace FolderDialog
