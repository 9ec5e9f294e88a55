/*
 * Fills a four-column tree with discovered servers and reports what the person does with it. Each
 * rebuild stores the server's id on its row, and the two handlers set up in the constructor read
 * that id back and emit it, so a row leads back to its server without a lookup by text or
 * position. The caller passes the selection in and gets changes out by signal; the list keeps no
 * copy of the servers.
 */
#include "UI/SSH/StationServerList.h"

#include <QHeaderView>

using TrevantaKit::DiscoveredServer;

StationServerList::StationServerList(QWidget *parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("servers"));
    setColumnCount(4);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // A row names a discovered computer; nothing in it is a field to type in.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A tree's header stretches its last column by default, which would compete with the name
    // column for the spare width.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(nameColumn, QHeaderView::Stretch);
    for (const int column : {hostColumn, livenessColumn, pairedColumn})
        header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        // The default selection mode allows one row at most, so first() is the whole selection; a
        // cleared selection is sent as nullopt.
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
                                    const std::optional<QString> &selection, const Look &look,
                                    const std::optional<QString> &paired) {
    // Clearing and reselecting would otherwise emit selectionPicked, and the caller would take the
    // rebuild for a choice by the person.
    const QSignalBlocker blocker(this);
    clear();
    // An empty list has nothing to pick and draws no mark where the focus is: Tab passes it by.
    const bool empty = servers.isEmpty();
    if (empty && hasFocus())
        focusNextChild();
    setFocusPolicy(empty ? Qt::NoFocus : Qt::StrongFocus);
    for (const DiscoveredServer &server : servers) {
        auto *item = new QTreeWidgetItem(this);
        item->setText(nameColumn, server.id);
        // Both handlers read this role from column 0, which is nameColumn; the id has to stay
        // there if the columns are reordered.
        item->setData(nameColumn, Qt::UserRole, server.id);
        item->setData(nameColumn, Qt::UserRole + 1, look.symbolName);
        item->setIcon(nameColumn, look.icon);
        item->setText(hostColumn, hostText(server));
        item->setForeground(hostColumn, look.livenessColor);
        item->setText(livenessColumn, livenessWord(server.liveness));
        item->setForeground(livenessColumn, look.livenessColor);
        if (paired && *paired == server.id) {
            item->setText(pairedColumn, pairedWord());
            QFont bold = item->font(pairedColumn);
            bold.setBold(true);
            item->setFont(pairedColumn, bold);
        }
        if (selection && *selection == server.id)
            item->setSelected(true);
    }
}

QString StationServerList::hostText(const DiscoveredServer &server) {
    return server.hostname.value_or(QString());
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
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // warn when a new one is not handled.
    return QString();
}
