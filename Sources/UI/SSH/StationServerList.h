#pragma once

#include "TrevantaKit/DiscoveredServer.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QTreeWidget>

#include <optional>

// The list of computers that discovery found, as the login sheets show it: each row the server's
// id with a symbol, and its liveness as a word. Picking a row and double-clicking one are handed on
// as signals; the sheet's model keeps the selection.
class StationServerList : public QTreeWidget {
    Q_OBJECT
public:
    struct Look {
        // The symbol's name, kept with each row, and the icon drawn for it.
        QString symbolName;
        QIcon icon;
        QColor livenessColor;
    };

    explicit StationServerList(QWidget *parent = nullptr);

    // Rebuilds the rows; the selected server's row is selected again. Emits nothing.
    void showServers(const QList<TrevantaKit::DiscoveredServer> &servers,
                     const std::optional<QString> &selection, const Look &look);

    static QString livenessWord(TrevantaKit::DiscoveredServer::Liveness liveness);

signals:
    void selectionPicked(const std::optional<QString> &serverID);
    void serverActivated(const QString &serverID);
};
