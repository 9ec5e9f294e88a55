#pragma once

#include "Settings/FolderSlot.h"
#include "Settings/SlotID.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class SlotLabels;
class UserDefaults;

// The Backup Station's persisted settings: the folder slots, the backup and delete rules, the
// daily and repeat schedule, the log options and the dates of the last runs and notices. One
// user default per property, written at every assignment; each change of a rule, schedule, log
// option or slot is reported as one readable line through the change hook. Main thread only.
class ArchiveSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 backupAfterMinutes READ backupAfterMinutes WRITE setBackupAfterMinutes NOTIFY
                   backupAfterMinutesChanged)
    Q_PROPERTY(bool deleteEnabled READ deleteEnabled WRITE setDeleteEnabled NOTIFY deleteEnabledChanged)
    Q_PROPERTY(
        qint64 deleteAfterDays READ deleteAfterDays WRITE setDeleteAfterDays NOTIFY deleteAfterDaysChanged)
    Q_PROPERTY(
        bool scheduleEnabled READ scheduleEnabled WRITE setScheduleEnabled NOTIFY scheduleEnabledChanged)
    Q_PROPERTY(qint64 scheduleHour READ scheduleHour WRITE setScheduleHour NOTIFY scheduleHourChanged)
    Q_PROPERTY(qint64 scheduleMinute READ scheduleMinute WRITE setScheduleMinute NOTIFY scheduleMinuteChanged)
    Q_PROPERTY(bool repeatEnabled READ repeatEnabled WRITE setRepeatEnabled NOTIFY repeatEnabledChanged)
    Q_PROPERTY(double repeatMinutes READ repeatMinutes WRITE setRepeatMinutes NOTIFY repeatMinutesChanged)
    Q_PROPERTY(bool saveLogs READ saveLogs WRITE setSaveLogs NOTIFY saveLogsChanged)
    Q_PROPERTY(qint64 logDays READ logDays WRITE setLogDays NOTIFY logDaysChanged)
public:
    using ChangeHook = std::function<void(const QString &line)>;

    // Registers the defaults, reads every key, repairs the slot list and writes it back. The
    // clock serves the fallback of lastSuccessfulRun and nextScheduledRun (system clock when
    // null); the labels name slots in change lines (the shared labels when null).
    explicit ArchiveSettings(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<Clock> clock = nullptr,
                             SlotLabels *labels = nullptr, QObject *parent = nullptr);
    ~ArchiveSettings() override;

    // Where unreadable slot data is kept so it is never lost without a trace.
    static inline const QString unreadableSlotsKey = QStringLiteral("slots.unreadable");

    const std::shared_ptr<UserDefaults> &defaults() const { return defaults_; }
    SlotLabels &slotLabels() const;

    // The slot list ("slots" is a Qt keyword, hence the name).
    const QList<FolderSlot> &slotList() const { return slots_; }
    void setSlotList(const QList<FolderSlot> &list);
    qint64 backupAfterMinutes() const { return backupAfterMinutes_; }
    void setBackupAfterMinutes(qint64 value);
    bool deleteEnabled() const { return deleteEnabled_; }
    void setDeleteEnabled(bool value);
    qint64 deleteAfterDays() const { return deleteAfterDays_; }
    void setDeleteAfterDays(qint64 value);
    bool scheduleEnabled() const { return scheduleEnabled_; }
    void setScheduleEnabled(bool value);
    qint64 scheduleHour() const { return scheduleHour_; }
    void setScheduleHour(qint64 value);
    qint64 scheduleMinute() const { return scheduleMinute_; }
    void setScheduleMinute(qint64 value);
    const std::optional<QDateTime> &lastScheduledRun() const { return lastScheduledRun_; }
    void setLastScheduledRun(const std::optional<QDateTime> &value);
    bool repeatEnabled() const { return repeatEnabled_; }
    void setRepeatEnabled(bool value);
    double repeatMinutes() const { return repeatMinutes_; }
    void setRepeatMinutes(double value);
    const std::optional<QDateTime> &lastRun() const { return lastRun_; }
    void setLastRun(const std::optional<QDateTime> &value);
    const std::optional<QString> &lastRunSummary() const { return lastRunSummary_; }
    void setLastRunSummary(const std::optional<QString> &value);
    const std::optional<QDateTime> &lastSuccessfulRun() const { return lastSuccessfulRun_; }
    void setLastSuccessfulRun(const std::optional<QDateTime> &value);
    const std::optional<QDateTime> &staleNoticeSent() const { return staleNoticeSent_; }
    void setStaleNoticeSent(const std::optional<QDateTime> &value);
    const std::optional<QDateTime> &setUpSince() const { return setUpSince_; }
    void setSetUpSince(const std::optional<QDateTime> &value);
    bool saveLogs() const { return saveLogs_; }
    void setSaveLogs(bool value);
    qint64 logDays() const { return logDays_; }
    void setLogDays(qint64 value);

    // Assigned once by the owner after construction; changes made before are not reported.
    void setOnChange(ChangeHook hook) { onChange_ = std::move(hook); }
    // True when the domain held nothing at all under "slots" at construction.
    bool isFirstLaunch() const { return isFirstLaunch_; }

    // The next daily backup time (UTC), or none while the schedule is off or the time is invalid.
    // A time skipped by a clock change gives the first moment after the gap; a time that occurs
    // twice gives its first occurrence.
    std::optional<QDateTime> nextScheduledRun() const;
    std::optional<QDateTime> nextScheduledRun(const QTimeZone &zone) const;

    // The first slot with the id, else a disabled empty slot with it (not stored).
    FolderSlot slot(const SlotID &id) const;
    // Replaces the first slot with the id (keeping its subfolder when the new one has none), or
    // appends.
    void setSlot(const FolderSlot &slot, const SlotID &id);
    void appendSlot(const FolderSlot &slot, const SlotID &id);
    // Removes every slot with the id; "destination" and "source1" cannot be removed.
    void removeSlot(const SlotID &id);
    QList<SlotID> slotIDs() const;
    QList<SlotID> sourceIDs() const;
    // A "Saves to" name for a slot about to be added that no source uses yet.
    QString suggestedSubfolder(const FolderSlot &slot) const;
    // Any slot, the destination included, holds a folder.
    bool hasSSHSource() const;

    // The first-start list, the repair and the change lines; exposed for tests and the importer.
    static QList<FolderSlot> firstStartSlots();
    static QList<FolderSlot> normalizedSlots(QList<FolderSlot> list);
    static QStringList slotChangeLines(const QList<FolderSlot> &previous, const QList<FolderSlot> &current,
                                       const SlotLabels &labels);
    // 0 to 3 fraction digits in the current locale, without trailing zeros.
    static QString minutesText(double minutes);

signals:
    void slotListChanged();
    void backupAfterMinutesChanged();
    void deleteEnabledChanged();
    void deleteAfterDaysChanged();
    void scheduleEnabledChanged();
    void scheduleHourChanged();
    void scheduleMinuteChanged();
    void lastScheduledRunChanged();
    void repeatEnabledChanged();
    void repeatMinutesChanged();
    void lastRunChanged();
    void lastRunSummaryChanged();
    void lastSuccessfulRunChanged();
    void staleNoticeSentChanged();
    void setUpSinceChanged();
    void saveLogsChanged();
    void logDaysChanged();
    // With any of the three schedule signals.
    void nextScheduledRunChanged();

private:
    std::optional<QList<FolderSlot>> loadSlots();
    void saveSlots();
    void reportSlotChanges(const QList<FolderSlot> &previous);
    void writeSlotsAndReport(const QList<FolderSlot> &previous);
    void report(const QString &line);
    void assignInteger(qint64 &field, qint64 value, const QString &key, void (ArchiveSettings::*changed)(),
                       const QString &label, const QString &unit);
    void assignBool(bool &field, bool value, const QString &key, void (ArchiveSettings::*changed)(),
                    const QString &label);
    void assignDate(std::optional<QDateTime> &field, const std::optional<QDateTime> &value,
                    const QString &key, void (ArchiveSettings::*changed)());

    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<Clock> clock_;
    SlotLabels *labels_ = nullptr;
    QList<FolderSlot> slots_;
    qint64 backupAfterMinutes_ = 10;
    bool deleteEnabled_ = false;
    qint64 deleteAfterDays_ = 14;
    bool scheduleEnabled_ = false;
    qint64 scheduleHour_ = 23;
    qint64 scheduleMinute_ = 58;
    std::optional<QDateTime> lastScheduledRun_;
    bool repeatEnabled_ = false;
    double repeatMinutes_ = 60;
    std::optional<QDateTime> lastRun_;
    std::optional<QString> lastRunSummary_;
    std::optional<QDateTime> lastSuccessfulRun_;
    std::optional<QDateTime> staleNoticeSent_;
    std::optional<QDateTime> setUpSince_;
    bool saveLogs_ = true;
    qint64 logDays_ = 5;
    ChangeHook onChange_;
    bool isFirstLaunch_ = false;
};
