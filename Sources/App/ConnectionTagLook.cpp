/*
 * Chooses the icon, label, tint and help text that tell how a folder slot is reached. The
 * one-argument overload gathers the facts, whether the station is this computer and whether the
 * disk is internal, and hands them to the other, which decides from its arguments and asks only
 * for the GVfs folder itself.
 */
#include "App/ConnectionTagLook.h"

#include "App/VolumeFactsCache.h"
#include "Platform/GvfsShareFolder.h"
#include "Platform/MountTable.h"

// Goes from the most exact place to the least: the share's own folder, then the session's GVfs
// folder, then no place at all.
QString ConnectionTagLook::shareHelp(const QString &path, const QString &gvfsFolder) {
    // GVfs mounts a share in a folder of its own, named after the share, in the session's GVfs folder.
    if (const std::optional<QString> folder = GvfsShareFolder::shareFolderOf(path, gvfsFolder))
        return QStringLiteral("A File Sharing (SMB) share mounted at %1. Kestrune keeps it mounted.")
            .arg(*folder);
    if (!gvfsFolder.isEmpty())
        return QStringLiteral("A File Sharing (SMB) share mounted in %1. Kestrune keeps it mounted.")
            .arg(gvfsFolder);
    return QStringLiteral("A File Sharing (SMB) share mounted by GVfs. Kestrune keeps it mounted.");
}

ConnectionTagLook ConnectionTagLook::of(const FolderSlot &slot, bool isOnThisMac,
                                        std::optional<bool> internal) {
    // The order of the tests matters: SSH wins over a share address, and a share over the disk, so
    // a mounted share is not labelled by the disk facts of its path.
    if (slot.isSSH()) {
        if (isOnThisMac)
            return {
                QStringLiteral("lock.shield"), QStringLiteral("SSH · This computer"), Tint::purple,
                QStringLiteral(
                    "Reached over SSH, but the station is this computer — the folder is on this computer’s "
                    "own disk. For a local folder, Change… ▸ Folder or Mounted Share… is "
                    "simpler.")};
        return {QStringLiteral("lock.shield"), QStringLiteral("SSH"), Tint::purple,
                QStringLiteral("Reached over SSH (the station's SSH server). Nothing needs to be mounted "
                               "on this computer.")};
    }
    if (slot.shareURL)
        return {QStringLiteral("externaldrive.connected.to.line.below"),
                QStringLiteral("Mounted share · SMB"), Tint::blue,
                shareHelp(slot.path.value_or(QString()), MountTable::defaultGvfsFolder())};
    // An unknown `internal` does not equal false, so a disk without facts falls through to "This
    // computer" and is not called external.
    if (slot.path && !slot.path->isEmpty() && internal == false)
        return {QStringLiteral("externaldrive"), QStringLiteral("External disk"), Tint::gray,
                QStringLiteral("A disk plugged into this computer (USB / Thunderbolt).")};
    return {QStringLiteral("internaldrive"), QStringLiteral("This computer"), Tint::gray,
            QStringLiteral("A folder on this computer’s own disk.")};
}

ConnectionTagLook ConnectionTagLook::of(const FolderSlot &slot) {
    std::optional<bool> internal;
    // Facts are looked up only for a plain local path, since the SSH and share branches do not use
    // them; otherwise `internal` stays unknown.
    if (!slot.isSSH() && !slot.shareURL && slot.path && !slot.path->isEmpty())
        if (const auto facts = VolumeFactsCache::shared().facts(*slot.path))
            internal = facts->internal;
    return of(slot, slot.isSSH() && slot.isOnThisMac(), internal);
}
