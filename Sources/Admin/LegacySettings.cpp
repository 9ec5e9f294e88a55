/*
 * Carries folders and rules between two settings stores that identify folders differently:
 * numbered keys in the older application's domain, slot ids in ArchiveSettings. snapshot() reads
 * the domain into optional values and apply() writes those into the settings, while
 * exportSettings() goes the other way and then calls snapshot() to log what the domain now holds.
 * firstLaunchImport() chains the two reading steps behind a stored flag. Both directions match
 * folders by position, the destination at 0 and the sources from 1 to 3.
 */
#include "Admin/LegacySettings.h"

#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

namespace LegacySettings {

namespace {

const QString kCategory = QStringLiteral("setup");
const QString kMinutesKey = QStringLiteral("prefBackupSourceImagesAfterMinutesOld");
const QString kDeleteEnabledKey = QStringLiteral("prefEnableDeleteOldSourceImages");
const QString kDeleteDaysKey = QStringLiteral("prefDeleteSourceImagesAfterDaysOld");
const QString kSaveLogsKey = QStringLiteral("prefDoSaveLogs");
const QString kLogDaysKey = QStringLiteral("prefDaysToSaveLogs");
const QString kScheduleKey = QStringLiteral("prefDailyScheduledTime2");

// One destination and three sources. Loops use the position to index SlotID::fixedIDs() directly,
// so that list must hold at least this many ids.
constexpr int kPositions = 4;

// A value stored as an integer; anything else counts as not set.
std::optional<qint64> storedInteger(const UserDefaults &suite, const QString &key) {
    if (!suite.hasStoredValue(key))
        return std::nullopt;
    const QVariant value = suite.object(key);
    // The stored type decides, not whether the value converts: a string "30" or a double 30.0
    // counts as not set, where toLongLong() alone would accept both.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const quint64 number = value.toULongLong();
        // A number from 2^63 upwards would turn negative in the cast below, so it counts as not
        // set.
        if (number > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    default:
        return std::nullopt;
    }
}

std::optional<bool> storedBool(const UserDefaults &suite, const QString &key) {
    if (!suite.hasStoredValue(key))
        return std::nullopt;
    const QVariant value = suite.object(key);
    // A stored integer 1 is not taken for true; the rule stays unset and apply() leaves the
    // current setting alone.
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

// A day count of 0 or less counts as not set.
std::optional<qint64> positiveInteger(const UserDefaults &suite, const QString &key) {
    const auto number = storedInteger(suite, key);
    if (!number || *number <= 0)
        return std::nullopt;
    return number;
}

QString numberText(qint64 number) {
    return QString::number(number);
}

} // namespace

// For "Camera" and 2 the path key is "prefCameraFolderPathFormat2". The four strings are assigned
// by order, so they must follow the order of the fields in FolderKeys.
FolderKeys folderKeys(const QString &name, int index) {
    const QString suffix = QString::number(index);
    return {QStringLiteral("pref") + name + QStringLiteral("FolderPathFormat") + suffix,
            QStringLiteral("pref") + name + QStringLiteral("FolderPathAliasDataFormat") + suffix,
            QStringLiteral("pref") + name + QStringLiteral("FolderPathAliasDataIsValidFormat") + suffix,
            QStringLiteral("pref") + name + QStringLiteral("FolderPathEnableFormat") + suffix};
}

FolderKeys folderKeys(int position) {
    return position == 0 ? folderKeys(QStringLiteral("Destination"), 1)
                         : folderKeys(QStringLiteral("Camera"), position);
}

FolderSlot pickedSlot(const QString &path, bool enabled) {
    FolderSlot slot;
    slot.kind = FolderSlot::Kind::mounted;
    slot.enabled = enabled;
    slot.path = path;
    Log::shared().info(kCategory, QStringLiteral("picked %1 share=local").arg(LogEscape::escaped(path)));
    return slot;
}

Snapshot snapshot(const UserDefaults &suite, const PickedSlotMaker &makePicked) {
    Snapshot result;
    const QList<SlotID> &ids = SlotID::fixedIDs();
    for (int position = 0; position < kPositions; ++position) {
        const SlotID &id = ids[position];
        const FolderKeys keys = folderKeys(position);
        const auto path = suite.stringForKey(keys.path);
        // An empty path is treated like a missing one: the position gets no entry and its other
        // keys are not read.
        if (!path || path->isEmpty())
            continue;
        // The destination and the first source are on whatever their switch key says; only
        // positions 2 and 3 read it.
        const bool enabled = position <= 1 ? true : suite.boolForKey(keys.enable);
        const QFileInfo info(*path);
        FolderSlot slot;
        if (info.exists()) {
            // Calling an empty std::function would throw, so pickedSlot() steps in when the caller
            // passes none.
            slot = makePicked ? makePicked(*path, enabled) : pickedSlot(*path, enabled);
        } else {
            // Not there now (a share that is not mounted): keep the path. The older application's
            // bookmark data cannot be read here, so no share URL is taken from it.
            slot.kind = FolderSlot::Kind::mounted;
            slot.enabled = enabled;
            slot.path = *path;
        }
        // The maker may have filled these in. The hash key alone ties a slot to its position, and
        // apply() later chooses the id to store it under.
        slot.id.reset();
        slot.subfolder.reset();
        result.folders.insert(id, slot);
    }
    result.minutes = storedInteger(suite, kMinutesKey);
    result.deleteEnabled = storedBool(suite, kDeleteEnabledKey);
    result.deleteDays = positiveInteger(suite, kDeleteDaysKey);
    result.saveLogs = storedBool(suite, kSaveLogsKey);
    result.logDays = positiveInteger(suite, kLogDaysKey);
    if (suite.hasStoredValue(kScheduleKey)) {
        const QVariant value = suite.object(kScheduleKey);
        if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid()) {
            // The stored value is a moment, so the hour depends on the zone: 05:30 UTC reads as
            // 07:30 where local time is two hours ahead on that date. Hour and minute are set
            // together or not at all.
            const QTime time = value.toDateTime().toLocalTime().time();
            result.scheduleHour = time.hour();
            result.scheduleMinute = time.minute();
        }
    }
    return result;
}

QStringList Snapshot::summary() const {
    QStringList lines;
    for (const SlotID &id : SlotID::fixedIDs()) {
        const QString label = SlotLabels::shared().label(id);
        const auto it = folders.constFind(id);
        if (it == folders.cend()) {
            lines << label + QStringLiteral(": (not set)");
            continue;
        }
        const FolderSlot &slot = it.value();
        QString where;
        if (slot.isSSH())
            where = slot.ssh->user + QLatin1Char('@') + slot.ssh->displayName + QLatin1Char(':') +
                    slot.ssh->remotePath;
        else
            where = slot.path.value_or(QString());
        lines << label + QStringLiteral(": ") + where +
                     (slot.enabled ? QString() : QStringLiteral("  (off)"));
    }
    if (minutes)
        lines << QStringLiteral("Back up files older than ") + numberText(*minutes) +
                     QStringLiteral(" minutes");
    // The day count shows only as part of this line, when the switch is stored and on; a count
    // that is not set prints as 0.
    if (deleteEnabled)
        lines << (*deleteEnabled ? QStringLiteral("Delete source files after ") +
                                       numberText(deleteDays.value_or(0)) + QStringLiteral(" days")
                                 : QStringLiteral("Delete source files: off"));
    if (saveLogs)
        lines << (*saveLogs ? QStringLiteral("Save logs for ") + numberText(logDays.value_or(0)) +
                                  QStringLiteral(" days")
                            : QStringLiteral("Save logs: off"));
    if (scheduleHour && scheduleMinute)
        lines << QString::asprintf("Schedule time %02d:%02d", *scheduleHour, *scheduleMinute);
    return lines;
}

// Log rules or a day count alone do not make a snapshot count as found.
bool Snapshot::countsAsFound() const {
    return !folders.isEmpty() || minutes.has_value() || deleteEnabled.has_value() || scheduleHour.has_value();
}

void apply(const Snapshot &snapshot, ArchiveSettings &settings) {
    // Positions map to the settings' current order, not to the fixed ids. With one source there
    // are two ids here: positions 0 and 1 overwrite those slots, and positions 2 and 3 add a slot
    // only when the snapshot has a folder for them.
    QList<SlotID> ids{SlotID::destination()};
    ids += settings.sourceIDs();
    const QList<SlotID> &fixed = SlotID::fixedIDs();
    for (int position = 0; position < kPositions; ++position) {
        const SlotID &fixedID = fixed[position];
        const auto found = snapshot.folders.constFind(fixedID);
        const bool hasFolder = found != snapshot.folders.cend();
        if (position < ids.size()) {
            FolderSlot slot;
            if (hasFolder) {
                slot = found.value();
            } else {
                // A slot that exists here but has no folder in the snapshot is replaced by one
                // without a path, so its previous folder does not survive the copy. The switch
                // follows the same default as in snapshot().
                slot.kind = FolderSlot::Kind::mounted;
                slot.enabled = position <= 1;
            }
            settings.setSlot(slot, ids[position]);
        } else if (hasFolder) {
            // The fixed id may already sit at another position; never make a second slot with it.
            const bool idTaken = settings.slotIDs().contains(fixedID);
            settings.setSlot(found.value(), idTaken ? SlotID::makeNew() : fixedID);
        }
    }
    // Rules missing from the snapshot keep their current value in the settings.
    if (snapshot.minutes)
        settings.setBackupAfterMinutes(*snapshot.minutes);
    if (snapshot.deleteEnabled)
        settings.setDeleteEnabled(*snapshot.deleteEnabled);
    if (snapshot.deleteDays)
        settings.setDeleteAfterDays(*snapshot.deleteDays);
    if (snapshot.saveLogs)
        settings.setSaveLogs(*snapshot.saveLogs);
    if (snapshot.logDays)
        settings.setLogDays(*snapshot.logDays);
    if (snapshot.scheduleHour && snapshot.scheduleMinute) {
        settings.setScheduleHour(*snapshot.scheduleHour);
        settings.setScheduleMinute(*snapshot.scheduleMinute);
    }
    Log::shared().info(kCategory, QStringLiteral("settings copied FROM Vellomar: ") +
                                      LogEscape::escaped(snapshot.summary().join(QStringLiteral("; "))));
}

void exportSettings(const ArchiveSettings &settings, UserDefaults &suite, const PickedSlotMaker &makePicked) {
    QList<SlotID> ids{SlotID::destination()};
    const QList<SlotID> sources = settings.sourceIDs();
    ids += sources;
    const SlotLabels &labels = settings.slotLabels();
    for (int position = 0; position < kPositions; ++position) {
        const FolderKeys keys = folderKeys(position);
        FolderSlot slot;
        // A position beyond the existing sources keeps this slot without a path and so ends in the
        // last branch below, which clears what the older domain held there.
        slot.enabled = false;
        if (position < ids.size())
            slot = settings.slot(ids[position]);
        const bool onByDefault = position <= 1;
        // Tested before the path, so an SSH slot never has a path written, and the keys of a
        // folder exported earlier are removed.
        if (slot.isSSH()) {
            suite.remove(keys.path);
            suite.remove(keys.bookmark);
            suite.remove(keys.isValid);
            suite.set(keys.enable, onByDefault);
            Log::shared().info(kCategory,
                               labels.shortLabel(ids[position]) +
                                   QStringLiteral(" is an SSH source — Vellomar can't use it, left unset "
                                                  "there"));
        } else if (slot.path && !slot.path->isEmpty()) {
            suite.set(keys.path, *slot.path);
            suite.set(keys.enable, position == 0 ? true : slot.enabled);
            // A bookmark left from an earlier folder would contradict the new path, so it is
            // replaced or removed, and the validity key is true only when bookmark data was
            // written.
            const bool hasBookmark = slot.bookmark && !slot.bookmark->isEmpty();
            if (hasBookmark)
                suite.set(keys.bookmark, *slot.bookmark);
            else
                suite.remove(keys.bookmark);
            suite.set(keys.isValid, hasBookmark);
        } else {
            suite.remove(keys.path);
            suite.remove(keys.bookmark);
            suite.remove(keys.isValid);
            suite.set(keys.enable, onByDefault);
        }
    }
    suite.set(kMinutesKey, settings.backupAfterMinutes());
    suite.set(kDeleteEnabledKey, settings.deleteEnabled());
    suite.set(kDeleteDaysKey, settings.deleteAfterDays());
    suite.set(kSaveLogsKey, settings.saveLogs());
    suite.set(kLogDaysKey, settings.logDays());
    // Only the time of day travels, on a fixed date, in local time.
    if (settings.scheduleHour() >= 0 && settings.scheduleHour() <= 23 && settings.scheduleMinute() >= 0 &&
        settings.scheduleMinute() <= 59) {
        const QDateTime time(QDate(2015, 7, 20),
                             QTime(int(settings.scheduleHour()), int(settings.scheduleMinute())),
                             Qt::LocalTime);
        // Local time can skip an hour when clocks change, and Qt may then shift the time. Only an
        // exact match is stored; otherwise the key keeps its earlier value. Storing UTC pairs with
        // the toLocalTime() in snapshot().
        if (time.isValid() &&
            time.time() == QTime(int(settings.scheduleHour()), int(settings.scheduleMinute())))
            suite.set(kScheduleKey, time.toUTC());
    }
    // The loop above used sources 0 to 2. With five sources, those at index 3 and 4 are named in
    // the log.
    if (sources.size() > 3) {
        QStringList left;
        for (qsizetype i = 3; i < sources.size(); ++i)
            left << labels.shortLabel(sources[i]);
        Log::shared().info(kCategory, QStringLiteral("Vellomar has room for 3 sources — ") +
                                          left.join(QStringLiteral(", ")) + QStringLiteral(" not copied"));
    }
    // Reads back from the domain rather than from the settings, so the log shows what was stored.
    // This runs makePicked again for each folder that exists, and the default one logs a pick each
    // time.
    const Snapshot written = snapshot(suite, makePicked);
    Log::shared().info(kCategory, QStringLiteral("settings copied TO Vellomar: ") +
                                      LogEscape::escaped(written.summary().join(QStringLiteral("; "))));
}

bool firstLaunchImport(ArchiveSettings &settings, UserDefaults &own, UserDefaults *suite,
                       const PickedSlotMaker &makePicked) {
    const QString importedKey = QStringLiteral("importedFromVellomar");
    // A null suite returns before the flag is set, so a domain that could not be opened does not
    // use up the one attempt.
    if (!settings.isFirstLaunch() || own.boolForKey(importedKey) || !suite)
        return false;
    own.set(importedKey, true);
    const Snapshot found = snapshot(*suite, makePicked);
    // Rules without a folder are not imported, even where countsAsFound() would accept them.
    if (found.folders.isEmpty())
        return false;
    apply(found, settings);
    return true;
}

bool siblingIsRunning(const QString &procRoot) {
    const QDir proc(procRoot);
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        // Process directories have numeric names; other entries, such as "sys", are skipped.
        if (!isPid)
            continue;
        QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
        // A process can end between the listing and this open; it is then passed over.
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        // The kernel ends the name with a newline, which would defeat the comparison if it were
        // not trimmed.
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (name.compare(QStringLiteral("Vellomar"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace LegacySettings
