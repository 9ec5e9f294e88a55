#pragma once

#include "App/MenuBar/StatusItemMenuEntry.h"

#include <QHash>
#include <QList>
#include <QStringList>

class AppModel;

// What the right-click menu of the tray icon holds at the moment of the click: the status, one
// line per folder, Backup Now or Stop Backup, the full window and Quit.
namespace StatusItemMenu {

// Empty without a model.
QList<StatusItemMenuEntry> entries(const AppModel *model);

// The first refusal reason, else the stale text, else the status line.
QString statusText(const QStringList &refusalReasons, const std::optional<QString> &staleText,
                   const QString &statusLine);
// A switched-off source shows the gray "not set" dot whatever the monitor says; the destination
// never counts as off.
std::optional<FolderMonitor::Status> dotStatus(const SlotID &id, bool enabled,
                                               const QHash<SlotID, FolderMonitor::Status> &statusMap);

} // namespace StatusItemMenu
