#pragma once

#include "Settings/FolderSlot.h"
#include "Settings/SlotID.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ArchiveSettings;
class UserDefaults;

// The older backup application Vellomar keeps its folders and rules in a defaults domain of its
// own, under keys of its own. These functions read that domain into a snapshot, describe it,
// copy it into a Backup Station's settings and write the settings back. Only folders and rules
// travel; of the schedule only the time of day, never the switch. Main thread.
namespace LegacySettings {

// Also the name of its defaults domain.
inline const QString siblingBundleID = QStringLiteral("com.orlenza.Vellomar");

// The four keys of one folder position.
struct FolderKeys {
    QString path;
    QString bookmark;
    QString isValid;
    QString enable;
};

// "pref" + name + "FolderPathFormat" + index, and so on.
FolderKeys folderKeys(const QString &name, int index);
// Position 0 is "Destination" 1, positions 1 to 3 are "Camera" 1 to 3.
FolderKeys folderKeys(int position);

// What the older application holds. `folders` has an entry only for positions with a path, under
// the position's fixed slot id; its slots carry no id and no "Saves to" name. An absent value
// means the key was not set.
struct Snapshot {
    QHash<SlotID, FolderSlot> folders;
    std::optional<qint64> minutes;
    std::optional<bool> deleteEnabled;
    std::optional<qint64> deleteDays;
    std::optional<bool> saveLogs;
    std::optional<qint64> logDays;
    std::optional<int> scheduleHour;
    std::optional<int> scheduleMinute;

    // One line per fixed slot, then the rules that are set, in a fixed order.
    QStringList summary() const;
    // Worth showing and copying from: a folder, or the minutes, the delete switch or the hour.
    bool countsAsFound() const;

    friend bool operator==(const Snapshot &, const Snapshot &) = default;
};

// Makes the slot for a folder that exists now, as if the person had picked it.
using PickedSlotMaker = std::function<FolderSlot(const QString &path, bool enabled)>;
// A mounted-kind slot with the path and the switch; logs the pick (category "setup").
FolderSlot pickedSlot(const QString &path, bool enabled);

Snapshot snapshot(const UserDefaults &suite, const PickedSlotMaker &makePicked = pickedSlot);

// Copies a snapshot into the settings, folders by position, and logs it.
void apply(const Snapshot &snapshot, ArchiveSettings &settings);

// Writes the settings into the older application's domain and logs what it now holds.
void exportSettings(const ArchiveSettings &settings, UserDefaults &suite,
                    const PickedSlotMaker &makePicked = pickedSlot);

// The one-time import when a Backup Station starts for the first time: only when the settings had
// no slots yet and "importedFromVellomar" in `own` is not set. Marks the import as done before
// reading, so it is tried once only, and applies the snapshot only when it holds a folder.
// Returns whether a snapshot was applied.
bool firstLaunchImport(ArchiveSettings &settings, UserDefaults &own, UserDefaults *suite,
                       const PickedSlotMaker &makePicked = pickedSlot);

// Whether a process of the older application runs (its name compared ignoring case), found
// under `procRoot` (the process file system).
bool siblingIsRunning(const QString &procRoot = QStringLiteral("/proc"));

} // namespace LegacySettings
