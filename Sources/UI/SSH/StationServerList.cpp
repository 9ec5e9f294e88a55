#include "UI/SSH/StationServerList.h"

#include <QHeaderView>

using TrevantaKit::DiscoveredServer;

StationServerList::StationServerList(QWidget *parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("servers"));
    setColumnCount(2);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // A row names a discovered computer; nothing in it is a field to type in.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> selected = selectedItems();
        emit selectionPicked(
            selected.isEmpty() ? std::nullopt
                               : std::optional<QString>(selected.first()->data(0, Qt::UserRole).toString()));
    });
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item, int) {
        emit serverActivated(item->data(0, Qt::UserRole).toString());
    });
}

void StationServerList::showServers(const QList<DiscoveredServer> &servers,
                                    const std::optional<QString> &selection, const Look &look) {
    const QSignalBlocker blocker(this);
    clear();
    for (const DiscoveredServer &server : servers) {
        auto *item = new QTreeWidgetItem(this);
        item->setText(0, server.id);
        item->setData(0, Qt::UserRole, server.id);
        item->setData(0, Qt::UserRole + 1, look.symbolName);
        item->setIcon(0, look.icon);
        item->setText(1, livenessWord(server.liveness));
        item->setForeground(1, look.livenessColor);
        if (selection && *selection == server.id)
            item->setSelected(true);
    }
}

QString StationServerList::livenessWord(DiscoveredServer::Liveness liveness) {
    switch (liveness) {
    case DiscoveredServer::Liveness::unknown:
        return QStringLiteral("unknown");
    case DiscoveredServer::Liveness::probing:
        return QStringLiteral("probing");
    case DiscoveredServer::Liveness::alive:
        return QStringLiteral("alive");
    case DiscoveredServer::Liveness::unreachable:
        return QStringLiteral("unreachable");
    }
    return QString();
}
