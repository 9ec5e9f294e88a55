#pragma once

#include <QString>

#include <optional>

// What the folder rows tell about the disk a folder lives on, beyond whether it is local
// (VolumeLocality): whether that disk is built into this machine or plugged in.
namespace VolumeFacts {

// True for a folder on a built-in disk, false for one on a removable or USB/Thunderbolt-attached
// disk, nothing when the system gives no answer (no such path, no block device behind it, as for
// network, FUSE and btrfs subvolume file systems). `sysfsRoot` is "/sys" outside tests.
std::optional<bool> isInternal(const QString &path, const QString &sysfsRoot = QStringLiteral("/sys"));

// The judgement for one block device: the resolved sysfs path of the device (its partition or
// the disk itself) and the text of the disk's "removable" file, if one was found.
std::optional<bool> isInternalDevice(const QString &resolvedDevicePath,
                                     const std::optional<QString> &removable);

} // namespace VolumeFacts
