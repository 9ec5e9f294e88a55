#include "UI/Common/ShareSidebarDelegate.h"

#include "Platform/GvfsShareFolder.h"
#include "Platform/MountTable.h"

#include <QDir>
#include <QUrl>

namespace {
// The roles of the dialog's place list: the place's URL, and whether the place is there.
constexpr int kPlaceURLRole = Qt::UserRole + 1;
constexpr int kPlaceEnabledRole = Qt::UserRole + 2;
constexpr quint16 kDefaultSMBPort = 445;
} // namespace

QString ShareSidebarDelegate::shareName(const QUrl &place, const QString &gvfsFolder) {
    if (!place.isLocalFile() || gvfsFolder.isEmpty())
        return {};
    const QString path = QDir::cleanPath(place.toLocalFile());
    const std::optional<QString> folder = GvfsShareFolder::shareFolderOf(path, gvfsFolder);
    if (!folder || *folder != path)
        return {};
    const std::optional<GvfsShareFolder::Share> share =
        GvfsShareFolder::parse(folder->mid(folder->lastIndexOf(QLatin1Char('/')) + 1));
    if (!share)
        return {};
    QString server = share->server;
    if (share->port != 0 && share->port != kDefaultSMBPort) {
        if (server.contains(QLatin1Char(':')) && !server.startsWith(QLatin1Char('[')))
            server = QLatin1Char('[') + server + QLatin1Char(']');
        server += QLatin1Char(':') + QString::number(share->port);
    }
    return QStringLiteral("%1 on %2").arg(share->share, server);
}

void ShareSidebarDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant enabled = index.data(kPlaceEnabledRole);
    if (enabled.isValid() && !enabled.toBool())
        option->state &= ~QStyle::State_Enabled;
    const QString name = shareName(index.data(kPlaceURLRole).toUrl(), MountTable::defaultGvfsFolder());
    if (!name.isEmpty())
        option->text = name;
}
