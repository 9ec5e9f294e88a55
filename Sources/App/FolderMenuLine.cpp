/*
 * Joins a slot's short label to a few words chosen by the monitor's status kind. Only a reachable
 * slot is described by its location; the other kinds show the monitor's reason or a fixed word.
 */
#include "App/FolderMenuLine.h"

#include "Monitor/FolderMonitor.h"
#include "Platform/ShareURL.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"

QString FolderMenuLine::text(const ArchiveSettings &settings, const FolderMonitor &monitor,
                             const SlotID &id) {
    const FolderSlot slot = settings.slot(id);
    QString detail;
    const auto status = monitor.status().constFind(id);
    // A slot without an entry counts as checking. This also protects the reason read below: the
    // unavailable case is reached only when the iterator points at an entry.
    const FolderMonitor::Status::Kind kind =
        status == monitor.status().cend() ? FolderMonitor::Status::Kind::checking : status->kind;
    switch (kind) {
    case FolderMonitor::Status::Kind::ok:
        // The first match wins: SSH target, then share name, then the last part of the path.
        if (slot.ssh) {
            detail = slot.ssh->displayName + QStringLiteral(" (SSH)");
        } else if (const auto name =
                       slot.shareURL ? shareDisplayName(monitor, *slot.shareURL) : std::nullopt) {
            detail = *name;
        } else {
            detail = slot.path ? FolderSlot::lastPathComponent(*slot.path) : QString();
        }
        break;
    case FolderMonitor::Status::Kind::unavailable:
        detail = status->reason;
        break;
    case FolderMonitor::Status::Kind::notSet:
        // A slot that is set up but not in use reads "off"; "not set" is kept for one with neither
        // the SSH kind nor a path.
        detail = slot.kind == FolderSlot::Kind::ssh || (slot.path && !slot.path->isEmpty())
                     ? QStringLiteral("off")
                     : QStringLiteral("not set");
        break;
    case FolderMonitor::Status::Kind::checking:
        detail = QStringLiteral("checking…");
        break;
    }
    return settings.slotLabels().shortLabel(id) + QStringLiteral(" — ") + detail;
}

std::optional<QString> FolderMenuLine::shareDisplayName(const FolderMonitor &monitor,
                                                        const QString &shareURL) {
    if (const std::optional<QString> station = StationBrowser::stationName(shareURL)) {
        const auto announced = monitor.stations().displayNames().constFind(*station);
        if (announced != monitor.stations().displayNames().cend())
            return announced.value();
    }
    // Reached both when the URL names no station and when that station has no announced name.
    return ShareURL::decodedHost(shareURL);
}
