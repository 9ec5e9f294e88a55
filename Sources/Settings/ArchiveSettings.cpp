/*
 * Holds the backup settings in memory and mirrors them in the UserDefaults store. The constructor
 * registers defaults, loads and repairs the folder list, then reads the single values. After that
 * a setter changes the field, writes the store and, when the value differs, emits its signal;
 * numbers and switches also send a line to the change hook if one is set. Edits of the folder list
 * copy the old list first, since the hook's lines come from comparing old and new. The next
 * scheduled run is not stored but worked out from the hour, the minute and the clock on each call.
 */
#include "Settings/ArchiveSettings.h"

#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Settings/SlotLabels.h"

#include <QLocale>
#include <QSet>

#include <cmath>

namespace {

// A store without this key counts as a first launch, so nothing may write it before the
// constructor has looked.
const QString slotsKey = QStringLiteral("slots");
const QString arrow = QStringLiteral(" \u2192 ");

QString onOff(bool value) {
    return value ? QStringLiteral("on") : QStringLiteral("off");
}

// Two missing dates are the same and a missing one differs from any date. QDateTime compares
// instants, so one moment written in two time zones is equal too.
bool sameDate(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b) {
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

// Stored in UTC, so a later change of the computer's time zone doesn't shift the moment.
QVariant dateVariant(const std::optional<QDateTime> &value) {
    return value ? QVariant(value->toUTC()) : QVariant();
}

// Each separator becomes one hyphen, so "a/b:c" gives "a-b-c" and the result can serve as a single
// folder name.
QString withoutPathSeparators(QString text) {
    text.replace(QLatin1Char('/'), QLatin1Char('-'));
    text.replace(QLatin1Char(':'), QLatin1Char('-'));
    return text;
}

// The instant at which the wall-clock time `time` of `date` first occurs in `zone`; when a clock
// change skips it, the first moment after the gap.
std::optional<QDateTime> firstInstantOf(const QDate &date, const QTime &time, const QTimeZone &zone) {
    // The wall-clock reading is counted as if it were UTC; taking a zone's offset from it then
    // gives the real instant. For 02:30 at an offset of 3600 seconds that is 01:30 UTC.
    const qint64 wall = QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch();
    auto offsetAt = [&](qint64 secs) {
        return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()));
    };
    // The offsets a day before and a day after cover both sides of a clock change near this time.
    QList<int> offsets{offsetAt(wall - 86400), offsetAt(wall), offsetAt(wall + 86400)};
    std::optional<qint64> earliest;
    for (int offset : offsets) {
        const qint64 instant = wall - offset;
        // An offset counts only if the zone really has it at the instant it leads to. When clocks
        // go back from +2 h to +1 h at 01:00 UTC, 02:30 occurs at 00:30 and at 01:30 UTC; both
        // pass, and the earlier one is kept.
        if (offsetAt(instant) == offset && (!earliest || instant < *earliest))
            earliest = instant;
    }
    if (earliest)
        return QDateTime::fromSecsSinceEpoch(*earliest, QTimeZone::utc());
    // In a gap: the transition lies between the readings with the larger and the smaller offset.
    const int largest = *std::max_element(offsets.cbegin(), offsets.cend());
    // The larger offset gives an instant before the change. When clocks go from +1 h to +2 h at
    // 01:00 UTC, 02:30 doesn't exist: less 2 h it is 00:30 UTC, and the next transition is 01:00
    // UTC, which is 03:00 on the wall.
    const QTimeZone::OffsetData transition =
        zone.nextTransition(QDateTime::fromSecsSinceEpoch(wall - largest, QTimeZone::utc()));
    if (!transition.atUtc.isValid())
        return std::nullopt;
    return transition.atUtc.toUTC();
}

} // namespace

// The steps depend on their order: the first-launch check precedes every write of the list, and
// the registered defaults precede the reads. Fields are set directly, so no signal or change line
// goes out from here.
ArchiveSettings::ArchiveSettings(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<Clock> clock,
                                 SlotLabels *labels, QObject *parent)
    : QObject(parent), defaults_(std::move(defaults)), clock_(std::move(clock)), labels_(labels) {
    if (!clock_)
        clock_ = std::make_shared<SystemClock>();

    // Has to be asked before the list is saved at the end of this constructor, which creates the
    // key. A stored list that can't be read still means this is not the first launch.
    isFirstLaunch_ = !defaults_->object(slotsKey).isValid();

    // The dates and the last run's summary have no default here, so one that was never set stays
    // recognisable as missing.
    defaults_->registerDefaults({
        {QStringLiteral("backupAfterMinutes"), qint64(10)},
        {QStringLiteral("deleteEnabled"), false},
        {QStringLiteral("deleteAfterDays"), qint64(14)},
        {QStringLiteral("scheduleEnabled"), false},
        {QStringLiteral("scheduleHour"), qint64(23)},
        {QStringLiteral("scheduleMinute"), qint64(58)},
        {QStringLiteral("saveLogs"), true},
        {QStringLiteral("repeatEnabled"), false},
        {QStringLiteral("repeatMinutes"), qint64(60)},
        {QStringLiteral("logDays"), qint64(5)},
    });

    // A first start and an unreadable list both begin with the same fresh pair; a list that was
    // read may still lack ids or fixed slots, which the repair adds.
    slots_ = normalizedSlots(loadSlots().value_or(firstStartSlots()));

    // Read as a fraction and rounded, so a stored 7.6 becomes 8 rather than being cut to 7.
    const double minutes = defaults_->doubleForKey(QStringLiteral("backupAfterMinutes"));
    const double rounded = std::round(minutes);
    // The limits are -2^63, included, and 2^63, excluded: the doubles that fit a qint64.
    // Converting one outside them, an infinity or a NaN would be undefined behaviour.
    if (std::isfinite(rounded) && rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0) {
        backupAfterMinutes_ = static_cast<qint64>(rounded);
    } else {
        Log::shared().error("settings",
                            QStringLiteral("backupAfterMinutes holds %1, which is no whole number of "
                                           "minutes; using 10")
                                .arg(minutes));
        // The same number as the registered default. It is set in memory only, and the stored
        // value stays until the setter is called.
        backupAfterMinutes_ = 10;
    }
    deleteEnabled_ = defaults_->boolForKey(QStringLiteral("deleteEnabled"));
    deleteAfterDays_ = defaults_->integerForKey(QStringLiteral("deleteAfterDays"));
    scheduleEnabled_ = defaults_->boolForKey(QStringLiteral("scheduleEnabled"));
    scheduleHour_ = defaults_->integerForKey(QStringLiteral("scheduleHour"));
    scheduleMinute_ = defaults_->integerForKey(QStringLiteral("scheduleMinute"));
    lastScheduledRun_ = defaults_->dateForKey(QStringLiteral("lastScheduledRun"));
    repeatEnabled_ = defaults_->boolForKey(QStringLiteral("repeatEnabled"));
    repeatMinutes_ = defaults_->doubleForKey(QStringLiteral("repeatMinutes"));
    lastRun_ = defaults_->dateForKey(QStringLiteral("lastRun"));
    lastRunSummary_ = defaults_->stringForKey(QStringLiteral("lastRunSummary"));
    lastSuccessfulRun_ = defaults_->dateForKey(QStringLiteral("lastSuccessfulRun"));
    // Falls back to the last run and then to the present moment, so the field has a value once
    // construction ends. The fallback isn't written to the store, so with neither date stored each
    // start counts from its own time.
    if (!lastSuccessfulRun_)
        lastSuccessfulRun_ = lastRun_;
    if (!lastSuccessfulRun_)
        lastSuccessfulRun_ = clock_->now();
    staleNoticeSent_ = defaults_->dateForKey(QStringLiteral("staleNoticeSent"));
    setUpSince_ = defaults_->dateForKey(QStringLiteral("setUpSince"));
    saveLogs_ = defaults_->boolForKey(QStringLiteral("saveLogs"));
    logDays_ = defaults_->integerForKey(QStringLiteral("logDays"));

    // The destination and the first source are always on; the list is written back at every
    // start (the hook is not set yet, so nothing is reported).
    for (FolderSlot &slot : slots_) {
        if (slot.id == SlotID::destination() || slot.id == SlotID::source1()) {
            slot.enabled = true;
            // Runs even when the slot was on already, which is how ids and slots added by
            // normalizedSlots reach the store. Both fixed slots are in the list by now, so a save
            // does happen.
            saveSlots();
        }
    }
}

ArchiveSettings::~ArchiveSettings() = default;

SlotLabels &ArchiveSettings::slotLabels() const {
    return labels_ ? *labels_ : SlotLabels::shared();
}

// MARK: - Slot list storage

QList<FolderSlot> ArchiveSettings::firstStartSlots() {
    // The smallest list that normalizedSlots leaves as it is: the destination, then the first
    // source.
    return {FolderSlot::fresh(SlotID::destination()), FolderSlot::fresh(SlotID::source1())};
}

// Gives nothing both for a missing list and for an unreadable one; only the second is logged and
// copied to another key.
std::optional<QList<FolderSlot>> ArchiveSettings::loadSlots() {
    const QVariant stored = defaults_->object(slotsKey);
    if (!stored.isValid())
        return std::nullopt;
    QString why;
    // The list is stored as encoded bytes, so a value of another type is not decoded at all and
    // counts as unreadable.
    if (stored.typeId() == QMetaType::QByteArray) {
        if (auto list = FolderSlot::decodeList(stored.toByteArray(), &why))
            return list;
    } else {
        why = QStringLiteral("not data");
    }
    // The folders start empty, but the old list is kept for whoever can repair it.
    defaults_->set(unreadableSlotsKey, stored);
    // The copy under the other key is needed because the constructor saves the fresh list over the
    // slots key in this same start. A later unreadable list replaces an earlier copy.
    Log::shared().error(
        "settings",
        QStringLiteral("the stored folder list could not be read (%1); it is kept under \"%2\" and "
                       "the folders start empty")
            .arg(LogEscape::escaped(why), unreadableSlotsKey));
    return std::nullopt;
}

// Gives back a list with the destination first and the first source somewhere after it. Ids are
// handed out before anything else because the later steps search by id. Slots that already share
// an id are not merged.
QList<FolderSlot> ArchiveSettings::normalizedSlots(QList<FolderSlot> list) {
    // Ids for list read without one: the position's fixed id when no other slot has it.
    QSet<QString> taken;
    // All existing ids are collected first, so an id given by position can't clash with a slot
    // further down the list.
    for (const FolderSlot &slot : list) {
        if (slot.id)
            taken.insert(slot.id->raw);
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id)
            continue;
        // The third slot, for instance, gets the third fixed id if there is one and no other slot
        // has it, and a new id otherwise.
        SlotID id = i < SlotID::fixedIDs().size() ? SlotID::fixedIDs().at(i) : SlotID::makeNew();
        if (taken.contains(id.raw))
            id = SlotID::makeNew();
        taken.insert(id.raw);
        list[i].id = id;
    }

    // The destination comes first; one found further down is moved up rather than dropped.
    if (list.isEmpty() || list.first().id != SlotID::destination()) {
        const auto found = std::find_if(list.begin(), list.end(), [](const FolderSlot &slot) {
            return slot.id == SlotID::destination();
        });
        if (found != list.end()) {
            // Copied out before the erase, which makes the iterator invalid.
            const FolderSlot destination = *found;
            list.erase(found);
            list.prepend(destination);
        } else {
            list.prepend(FolderSlot::fresh(SlotID::destination()));
        }
    }

    const bool hasSource1 = std::any_of(list.cbegin(), list.cend(),
                                        [](const FolderSlot &slot) { return slot.id == SlotID::source1(); });
    // Position 1 exists even in a list that came in empty, because the destination is in place by
    // now. A first source found further down stays where it is.
    if (!hasSource1)
        list.insert(1, FolderSlot::fresh(SlotID::source1()));
    return list;
}

void ArchiveSettings::saveSlots() {
    defaults_->set(slotsKey, FolderSlot::encodeList(slots_));
}

// Matches slots by id and not by position, so a mere change of order gives no lines. Additions and
// edits come in the order of the new list, removals after them in the order of the old one.
QStringList ArchiveSettings::slotChangeLines(const QList<FolderSlot> &previous,
                                             const QList<FolderSlot> &current, const SlotLabels &labels) {
    auto located = [](const QString &text) {
        return text.isEmpty() ? QStringLiteral("(none)") : LogEscape::escaped(text);
    };
    QStringList lines;
    for (const FolderSlot &slot : current) {
        // Without an id a slot can't be matched with its earlier state, so it is passed over.
        if (!slot.id)
            continue;
        const QString label = labels.shortLabel(*slot.id);
        const auto old = std::find_if(previous.cbegin(), previous.cend(),
                                      [&](const FolderSlot &candidate) { return candidate.id == slot.id; });
        if (old == previous.cend()) {
            lines.append(QStringLiteral("source added: ") + label + QStringLiteral(" \u2014 ") +
                         LogEscape::escaped(slot.locationText()) + QStringLiteral(", saves to \u201C") +
                         LogEscape::escaped(slot.savesToName()) + QStringLiteral("\u201D"));
            continue;
        }
        // The three comparisons are independent: one edit that changes folder, name and switch
        // gives three lines.
        if (old->locationText() != slot.locationText())
            lines.append(label + QStringLiteral(" folder: ") + located(old->locationText()) + arrow +
                         located(slot.locationText()));
        if (old->savesToName() != slot.savesToName())
            lines.append(label + QStringLiteral(" saves to: \u201C") +
                         LogEscape::escaped(old->savesToName()) + QStringLiteral("\u201D \u2192 \u201C") +
                         LogEscape::escaped(slot.savesToName()) + QStringLiteral("\u201D"));
        if (old->enabled != slot.enabled)
            lines.append(label + QStringLiteral(": ") +
                         (slot.enabled ? QStringLiteral("switched on") : QStringLiteral("switched off")));
    }
    for (const FolderSlot &slot : previous) {
        const bool kept = std::any_of(current.cbegin(), current.cend(),
                                      [&](const FolderSlot &candidate) { return candidate.id == slot.id; });
        if (kept)
            continue;
        // Two missing ids compare as equal above, so the question mark appears only when an old
        // slot had no id and no slot in the new list lacks one.
        const QString label = slot.id ? labels.shortLabel(*slot.id) : QStringLiteral("?");
        lines.append(QStringLiteral("source removed: ") + label + QStringLiteral(" \u2014 ") +
                     LogEscape::escaped(slot.locationText()) + QStringLiteral(" (backed-up files kept)"));
    }
    return lines;
}

// Needs the list as it was before the change, since slots_ already holds the new one. Without a
// hook the lines aren't even built.
void ArchiveSettings::reportSlotChanges(const QList<FolderSlot> &previous) {
    if (!onChange_)
        return;
    for (const QString &line : slotChangeLines(previous, slots_, slotLabels()))
        onChange_(line);
}

void ArchiveSettings::writeSlotsAndReport(const QList<FolderSlot> &previous) {
    // Saved before reporting, so the store already has the new list when the hook is called.
    saveSlots();
    reportSlotChanges(previous);
}

// Takes the list as given, without normalizedSlots, so the caller must keep the destination first
// and the first source present. An equal list is saved again but sends no signal.
void ArchiveSettings::setSlotList(const QList<FolderSlot> &list) {
    const QList<FolderSlot> previous = slots_;
    const bool changed = previous != list;
    slots_ = list;
    writeSlotsAndReport(previous);
    if (changed)
        emit slotListChanged();
}

// MARK: - Slot operations

FolderSlot ArchiveSettings::slot(const SlotID &id) const {
    for (const FolderSlot &slot : slots_) {
        if (slot.id == id)
            return slot;
    }
    // An unknown id yields a fresh slot under that id, not an error. It is not added to the list,
    // and the caller isn't told that nothing was found.
    return FolderSlot::fresh(id, false);
}

void ArchiveSettings::setSlot(const FolderSlot &slot, const SlotID &id) {
    const QList<FolderSlot> previous = slots_;
    FolderSlot copy = slot;
    // The id passed in wins over whatever id the slot carries.
    copy.id = id;
    const auto found = std::find_if(slots_.begin(), slots_.end(),
                                    [&](const FolderSlot &candidate) { return candidate.id == id; });
    if (found != slots_.end()) {
        // A slot handed over without a subfolder keeps the one in the list, so an existing
        // subfolder can't be removed through this method.
        if (!copy.subfolder)
            copy.subfolder = found->subfolder;
        *found = copy;
    } else {
        slots_.append(copy);
    }
    writeSlotsAndReport(previous);
    // Sent even when the new slot equals the old one, unlike in setSlotList.
    emit slotListChanged();
}

// Meant for an id that isn't in the list yet: there is no check, and slot() returns the first
// match, so an earlier slot with the same id would hide this one.
void ArchiveSettings::appendSlot(const FolderSlot &slot, const SlotID &id) {
    const QList<FolderSlot> previous = slots_;
    FolderSlot copy = slot;
    copy.id = id;
    slots_.append(copy);
    writeSlotsAndReport(previous);
    emit slotListChanged();
}

void ArchiveSettings::removeSlot(const SlotID &id) {
    // The destination and the first source are fixed parts of the list, so a request to remove
    // either is ignored without a signal.
    if (id == SlotID::destination() || id == SlotID::source1())
        return;
    const QList<FolderSlot> previous = slots_;
    // Removes every slot with this id. An id that isn't in the list changes nothing, yet the list
    // is saved and the signal sent.
    slots_.removeIf([&](const FolderSlot &slot) { return slot.id == id; });
    writeSlotsAndReport(previous);
    emit slotListChanged();
}

// Keeps the order of the list and leaves out slots without an id.
QList<SlotID> ArchiveSettings::slotIDs() const {
    QList<SlotID> ids;
    for (const FolderSlot &slot : slots_) {
        if (slot.id)
            ids.append(*slot.id);
    }
    return ids;
}

QList<SlotID> ArchiveSettings::sourceIDs() const {
    QList<SlotID> ids = slotIDs();
    ids.removeAll(SlotID::destination());
    return ids;
}

// Tries the plain folder name, then the name with its place, then numbers. With "Photos" taken and
// the place "nas", the result is "Photos (nas)", and if that is taken too, "Photos (nas) 2".
QString ArchiveSettings::suggestedSubfolder(const FolderSlot &candidate) const {
    QSet<QString> taken;
    for (const SlotID &id : sourceIDs())
        taken.insert(slot(id).savesToName().toLower());

    const QString first = withoutPathSeparators(candidate.folderName());
    if (!taken.contains(first.toLower()))
        return first;
    // Separators are replaced after joining, so those in the place name go as well.
    const QString base = withoutPathSeparators(candidate.folderName() + QStringLiteral(" (") +
                                               candidate.placeName() + QLatin1Char(')'));
    if (!taken.contains(base.toLower()))
        return base;
    // Each taken name blocks at most one number, so this ends within taken.size() + 2 tries.
    for (qsizetype number = 2;; ++number) {
        const QString numbered = base + QLatin1Char(' ') + QString::number(number);
        if (!taken.contains(numbered.toLower()))
            return numbered;
    }
}

bool ArchiveSettings::hasSSHSource() const {
    return std::any_of(slots_.cbegin(), slots_.cend(),
                       [](const FolderSlot &slot) { return slot.isConfigured(); });
}

// MARK: - Rules, schedule, log options

void ArchiveSettings::report(const QString &line) {
    if (onChange_)
        onChange_(line);
}

// Shared path of the whole-number settings. Field and store are both up to date before the hook
// and the signal's receivers run, so either can be read there. The value is not checked for range.
void ArchiveSettings::assignInteger(qint64 &field, qint64 value, const QString &key,
                                    void (ArchiveSettings::*changed)(), const QString &label,
                                    const QString &unit) {
    const qint64 old = field;
    field = value;
    // Written even when nothing changed, because the field can hold a number the store lacks, such
    // as the 10 used in place of an unusable backupAfterMinutes.
    defaults_->set(key, QVariant(field));
    if (old == value)
        return;
    // The unit follows only the new number, as in "delete after: 14 → 30 days".
    report(label + QStringLiteral(": ") + QString::number(old) + arrow + QString::number(value) + unit);
    emit(this->*changed)();
}

// The same sequence as for whole numbers, with a line such as "daily schedule: off → on".
void ArchiveSettings::assignBool(bool &field, bool value, const QString &key,
                                 void (ArchiveSettings::*changed)(), const QString &label) {
    const bool old = field;
    field = value;
    defaults_->set(key, QVariant(field));
    if (old == value)
        return;
    report(label + QStringLiteral(": ") + onOff(old) + arrow + onOff(value));
    emit(this->*changed)();
}

// Dates change without a line to the hook. A missing date removes the key instead of storing an
// empty value, so the next start reads it as never set.
void ArchiveSettings::assignDate(std::optional<QDateTime> &field, const std::optional<QDateTime> &value,
                                 const QString &key, void (ArchiveSettings::*changed)()) {
    // Has to be compared before the field takes the new value.
    const bool same = sameDate(field, value);
    field = value;
    if (value)
        defaults_->set(key, dateVariant(value));
    else
        defaults_->remove(key);
    if (!same)
        emit(this->*changed)();
}

void ArchiveSettings::setBackupAfterMinutes(qint64 value) {
    assignInteger(backupAfterMinutes_, value, QStringLiteral("backupAfterMinutes"),
                  &ArchiveSettings::backupAfterMinutesChanged, QStringLiteral("back up files older than"),
                  QStringLiteral(" min"));
}

void ArchiveSettings::setDeleteEnabled(bool value) {
    assignBool(deleteEnabled_, value, QStringLiteral("deleteEnabled"), &ArchiveSettings::deleteEnabledChanged,
               QStringLiteral("delete source files"));
}

void ArchiveSettings::setDeleteAfterDays(qint64 value) {
    assignInteger(deleteAfterDays_, value, QStringLiteral("deleteAfterDays"),
                  &ArchiveSettings::deleteAfterDaysChanged, QStringLiteral("delete after"),
                  QStringLiteral(" days"));
}

void ArchiveSettings::setScheduleEnabled(bool value) {
    // Noted first because assignBool overwrites the field. The next run depends on this switch, so
    // its signal follows the switch's own.
    const bool changed = scheduleEnabled_ != value;
    assignBool(scheduleEnabled_, value, QStringLiteral("scheduleEnabled"),
               &ArchiveSettings::scheduleEnabledChanged, QStringLiteral("daily schedule"));
    if (changed)
        emit nextScheduledRunChanged();
}

// An hour outside 0 to 23 is stored as given; nextScheduledRun then has no result.
void ArchiveSettings::setScheduleHour(qint64 value) {
    const bool changed = scheduleHour_ != value;
    assignInteger(scheduleHour_, value, QStringLiteral("scheduleHour"), &ArchiveSettings::scheduleHourChanged,
                  QStringLiteral("schedule hour"), QString());
    if (changed)
        emit nextScheduledRunChanged();
}

// Changes the next run as the hour does; a minute outside 0 to 59 likewise leaves no next run.
void ArchiveSettings::setScheduleMinute(qint64 value) {
    const bool changed = scheduleMinute_ != value;
    assignInteger(scheduleMinute_, value, QStringLiteral("scheduleMinute"),
                  &ArchiveSettings::scheduleMinuteChanged, QStringLiteral("schedule minute"), QString());
    if (changed)
        emit nextScheduledRunChanged();
}

void ArchiveSettings::setLastScheduledRun(const std::optional<QDateTime> &value) {
    // The next run is worked out without this date, so no signal for it is needed here.
    assignDate(lastScheduledRun_, value, QStringLiteral("lastScheduledRun"),
               &ArchiveSettings::lastScheduledRunChanged);
}

void ArchiveSettings::setRepeatEnabled(bool value) {
    assignBool(repeatEnabled_, value, QStringLiteral("repeatEnabled"), &ArchiveSettings::repeatEnabledChanged,
               QStringLiteral("repeat backups"));
}

void ArchiveSettings::setRepeatMinutes(double value) {
    // Handled here and not by assignInteger because the interval may be a fraction of a minute.
    const double old = repeatMinutes_;
    repeatMinutes_ = value;
    defaults_->set(QStringLiteral("repeatMinutes"), QVariant(value));
    // A value that is not a number equals nothing, itself included.
    if (old == value)
        return;
    // The numbers are shown with at most three decimals, so a change from 1 to 1.0001 is reported
    // with the same text on both sides.
    report(QStringLiteral("repeat every: ") + minutesText(old) + arrow + minutesText(value) +
           QStringLiteral(" min"));
    emit repeatMinutesChanged();
}

void ArchiveSettings::setLastRun(const std::optional<QDateTime> &value) {
    assignDate(lastRun_, value, QStringLiteral("lastRun"), &ArchiveSettings::lastRunChanged);
}

void ArchiveSettings::setLastRunSummary(const std::optional<QString> &value) {
    // A missing summary and an empty one are different: the empty text is stored, the missing one
    // removes the key.
    const bool same = lastRunSummary_ == value;
    lastRunSummary_ = value;
    if (value)
        defaults_->set(QStringLiteral("lastRunSummary"), *value);
    else
        defaults_->remove(QStringLiteral("lastRunSummary"));
    if (!same)
        emit lastRunSummaryChanged();
}

void ArchiveSettings::setLastSuccessfulRun(const std::optional<QDateTime> &value) {
    // If this is cleared, the next start falls back to the last run's date or its own start time.
    assignDate(lastSuccessfulRun_, value, QStringLiteral("lastSuccessfulRun"),
               &ArchiveSettings::lastSuccessfulRunChanged);
}

void ArchiveSettings::setStaleNoticeSent(const std::optional<QDateTime> &value) {
    assignDate(staleNoticeSent_, value, QStringLiteral("staleNoticeSent"),
               &ArchiveSettings::staleNoticeSentChanged);
}

void ArchiveSettings::setSetUpSince(const std::optional<QDateTime> &value) {
    assignDate(setUpSince_, value, QStringLiteral("setUpSince"), &ArchiveSettings::setUpSinceChanged);
}

void ArchiveSettings::setSaveLogs(bool value) {
    assignBool(saveLogs_, value, QStringLiteral("saveLogs"), &ArchiveSettings::saveLogsChanged,
               QStringLiteral("save log files"));
}

void ArchiveSettings::setLogDays(qint64 value) {
    assignInteger(logDays_, value, QStringLiteral("logDays"), &ArchiveSettings::logDaysChanged,
                  QStringLiteral("keep logs for"), QStringLiteral(" days"));
}

// Writes three decimals in the user's locale and cuts the zeros that say nothing: 60 gives "60",
// 1.5 gives "1.5" and 0.0004 gives "0" where the decimal sign is a point.
QString ArchiveSettings::minutesText(double minutes) {
    const QLocale locale;
    QString text = locale.toString(minutes, 'f', 3);
    const QString decimal = locale.decimalPoint();
    const qsizetype point = text.lastIndexOf(decimal);
    // Infinity and NaN have no decimals to cut, so their text is left alone.
    if (point >= 0 && std::isfinite(minutes)) {
        // The zero digit is a string, since in some scripts it takes more than one UTF-16 unit;
        // chopping by its size removes it whole.
        const QString zero = locale.zeroDigit();
        // The length bound keeps the cut behind the decimal sign, so "60.000" stops at "60." and
        // keeps the zero of 60.
        while (text.endsWith(zero) && text.size() > point + decimal.size())
            text.chop(zero.size());
        if (text.endsWith(decimal))
            text.chop(decimal.size());
    }
    return text;
}

// MARK: - Schedule

std::optional<QDateTime> ArchiveSettings::nextScheduledRun() const {
    return nextScheduledRun(QTimeZone::systemTimeZone());
}

// Finds the first daily run strictly after the present moment in the given zone, or nothing when
// the schedule is off or its time is impossible.
std::optional<QDateTime> ArchiveSettings::nextScheduledRun(const QTimeZone &zone) const {
    if (!scheduleEnabled_)
        return std::nullopt;
    // Checked on the full 64-bit values, before the casts to int below could turn a huge number
    // into a plausible one.
    if (scheduleHour_ < 0 || scheduleHour_ > 23 || scheduleMinute_ < 0 || scheduleMinute_ > 59)
        return std::nullopt;
    const QTime time(static_cast<int>(scheduleHour_), static_cast<int>(scheduleMinute_));
    const QDateTime now = clock_->now();
    // The calendar day has to be the zone's own, which can differ from the day in UTC.
    const QDate today = now.toTimeZone(zone).date();
    // Yesterday is included because a clock change can push its run past midnight: with 23:30 to
    // 00:30 skipped, yesterday's 23:58 falls at 00:30 today. Going forward day by day makes the
    // first hit the earliest.
    for (int day = -1; day <= 2; ++day) {
        const auto candidate = firstInstantOf(today.addDays(day), time, zone);
        // At exactly 23:58 that day's 23:58 run no longer counts as next, and the search goes on
        // to the following day.
        if (candidate && *candidate > now)
            return candidate;
    }
    return std::nullopt;
}

// Its moc code compiles here, not in the library's shared moc file, which every program that uses any
// of the library's objects links whole: a program that only copies then links neither this nor what it calls.
#include "moc_ArchiveSettings.cpp"
