/*
 * Replaces a sidebar place's text with a readable share name before it is drawn. The base class
 * fills the option first, then shareName decides whether its text gives way; an empty result keeps
 * it.
 */
#include "UI/Common/ShareSidebarDelegate.h"

#include "Platform/GvfsShareFolder.h"
#include "Platform/MountTable.h"

#include <QDir>
#include <QUrl>

namespace {
// The roles of the dialog's place list: the place's URL, and whether the place is there.
constexpr int kPlaceURLRole = Qt::UserRole + 1;
constexpr int kPlaceEnabledRole = Qt::UserRole + 2;
} // namespace

QString ShareSidebarDelegate::shareName(const QUrl &place, const QString &gvfsFolder) {
    if (!place.isLocalFile() || gvfsFolder.isEmpty())
        return {};
    // Without a trailing slash the comparison below is folder against folder; a place deeper
    // inside a share keeps its own name.
    const QString path = QDir::cleanPath(place.toLocalFile());
    const std::optional<QString> folder = GvfsShareFolder::shareFolderOf(path, gvfsFolder);
    if (!folder || *folder != path)
        return {};
    const std::optional<GvfsShareFolder::Share> share = GvfsShareFolder::onPath(path, gvfsFolder);
    if (!share)
        return {};
    // Both values go in at once, so a "%2" within a share name stays as it is.
    return QStringLiteral("%1 on %2").arg(share->share, GvfsShareFolder::serverAndPort(*share));
}

void ShareSidebarDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant enabled = index.data(kPlaceEnabledRole);
    // A place with no value for this role keeps the state the base class gave it.
    if (enabled.isValid() && !enabled.toBool())
        option->state &= ~QStyle::State_Enabled;
    const QString name = shareName(index.data(kPlaceURLRole).toUrl(), MountTable::defaultGvfsFolder());
    if (!name.isEmpty())
        option->text = name;
}
