/*
 * Turns the model's present state into a list of plain menu entries, with no menu widgets
 * involved. entries() takes the refusal reasons once and uses them twice: statusText() picks the
 * top line from them, and Backup Now can be chosen only when there are none. The other two
 * functions take plain values, so they give their answers without a model.
 */
#include "App/MenuBar/StatusItemMenu.h"

#include "App/AppModel.h"

namespace StatusItemMenu {

QString statusText(const QStringList &refusalReasons, const std::optional<QString> &staleText,
                   const QString &statusLine) {
    if (!refusalReasons.isEmpty())
        return refusalReasons.first();
    if (staleText)
        return *staleText;
    return statusLine;
}

std::optional<FolderMonitor::Status> dotStatus(const SlotID &id, bool enabled,
                                               const QHash<SlotID, FolderMonitor::Status> &statusMap) {
    // Tested before the lookup, so a status left in the map for a switched-off source is not
    // shown.
    if (!enabled && id != SlotID::destination())
        return FolderMonitor::Status::notSet();
    const auto found = statusMap.constFind(id);
    if (found == statusMap.cend())
        return std::nullopt;
    return found.value();
}

QList<StatusItemMenuEntry> entries(const AppModel *model) {
    using Kind = StatusItemMenuEntry::Kind;
    QList<StatusItemMenuEntry> list;
    if (!model)
        return list;
    const QStringList refusals = model->refusalReasons();
    list.append({Kind::status,
                 statusText(refusals, model->health().staleText(), model->statusLine()),
                 false,
                 {},
                 std::nullopt,
                 std::nullopt});
    // A default entry is a separator, since that is what its kind starts as.
    list.append(StatusItemMenuEntry{});
    for (const SlotID &id : model->settings().slotIDs()) {
        const FolderSlot slot = model->settings().slot(id);
        StatusItemMenuEntry entry;
        entry.kind = Kind::folder;
        entry.title = model->folderMenuLine(id);
        // Depends on the path alone: a switched-off source with a path can still be chosen, though
        // its dot is gray.
        entry.enabled = slot.localPath().has_value();
        entry.slot = id;
        entry.dotStatus = dotStatus(id, slot.enabled, model->monitor().status());
        list.append(entry);
    }
    list.append(StatusItemMenuEntry{});
    if (model->isRunning())
        list.append({Kind::stopBackup, QStringLiteral("Stop Backup"), true, {}, std::nullopt, std::nullopt});
    else
        list.append({Kind::backupNow,
                     QStringLiteral("Backup Now"),
                     refusals.isEmpty(),
                     {},
                     std::nullopt,
                     std::nullopt});
    list.append(
        {Kind::showWindow, QStringLiteral("Show Kestrune Window"), true, {}, std::nullopt, std::nullopt});
    list.append(StatusItemMenuEntry{});
    list.append({Kind::quit, QStringLiteral("Quit Kestrune"), true, QStringLiteral("Ctrl+Q"), std::nullopt,
                 std::nullopt});
    return list;
}

} // namespace StatusItemMenu
