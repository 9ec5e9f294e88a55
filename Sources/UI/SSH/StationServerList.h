#pragma once

#include "TrevantaKit/DiscoveredServer.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QTreeWidget>

#include <optional>

// The list of computers that discovery found, as the login sheets show it: each row the server's
// id with a symbol, its host name (two computers may announce one name), its liveness as a word, and
// a mark on the computer this one is paired with. Picking a row and double-clicking one are handed
// on as signals; the sheet's model keeps the selection.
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

    enum Column { nameColumn, hostColumn, livenessColumn, pairedColumn };

    // Rebuilds the rows; the selected server's row is selected again, the paired one marked. Emits
    // nothing.
    void showServers(const QList<TrevantaKit::DiscoveredServer> &servers,
                     const std::optional<QString> &selection, const Look &look,
                     const std::optional<QString> &paired = std::nullopt);

    static QString livenessWord(TrevantaKit::DiscoveredServer::Liveness liveness);
    // The host name a row shows: the resolved one, nothing before the server is resolved.
    static QString hostText(const TrevantaKit::DiscoveredServer &server);
    static QString pairedWord() { return QStringLiteral("paired"); }

signals:
    void selectionPicked(const std::optional<QString> &serverID);
    void serverActivated(const QString &serverID);
};
