#include "App/ConnectionTagLook.h"

#include "App/VolumeFacts.h"

ConnectionTagLook ConnectionTagLook::of(const FolderSlot &slot, bool isOnThisMac,
                                        std::optional<bool> internal) {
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
        return {
            QStringLiteral("externaldrive.connected.to.line.below"), QStringLiteral("Mounted share · SMB"),
            Tint::blue,
            QStringLiteral("A File Sharing (SMB) share mounted under /Volumes. Kestrune keeps it mounted.")};
    if (slot.path && !slot.path->isEmpty() && internal == false)
        return {QStringLiteral("externaldrive"), QStringLiteral("External disk"), Tint::gray,
                QStringLiteral("A disk plugged into this computer (USB / Thunderbolt).")};
    return {QStringLiteral("internaldrive"), QStringLiteral("This computer"), Tint::gray,
            QStringLiteral("A folder on this computer’s own disk.")};
}

ConnectionTagLook ConnectionTagLook::of(const FolderSlot &slot) {
    std::optional<bool> internal;
    if (!slot.isSSH() && !slot.shareURL && slot.path && !slot.path->isEmpty())
        internal = VolumeFacts::isInternal(*slot.path);
    return of(slot, slot.isSSH() && slot.isOnThisMac(), internal);
}
