/*
 * Turns the station's settings into JSON and back, and works out when the next daily send is due.
 * Reading is all or nothing: a missing required key, or a part that is there but can't be read,
 * makes the whole parse give nothing, and load then falls back to a default-built value. The hour
 * and minute aren't range-checked on reading, so nextSend checks them itself.
 */
#include "RemoteStation/RemoteStationSettings.h"

#include "Platform/UserDefaults.h"
#include "RemoteStation/StationJson.h"

#include <QJsonArray>
#include <QJsonDocument>

RemoteStationSettings RemoteStationSettings::load(const UserDefaults &defaults) {
    const auto bytes = defaults.dataForKey(defaultsKey);
    if (!bytes)
        return {};
    // One unreadable part costs the whole stored value: the caller gets the defaults, with no
    // folders and no paired station, not a half-read mix.
    return fromJsonBytes(*bytes).value_or(RemoteStationSettings());
}

QJsonObject RemoteStationSettings::toJson() const {
    QJsonArray folderList;
    for (const SendFolder &folder : folders)
        folderList.append(folder.toJson());
    QJsonObject object{
        {QStringLiteral("folders"), folderList},
        {QStringLiteral("olderThanMinutes"), QJsonValue(olderThanMinutes)},
        {QStringLiteral("deleteEnabled"), deleteEnabled},
        {QStringLiteral("deleteAfterDays"), QJsonValue(deleteAfterDays)},
        {QStringLiteral("scheduleEnabled"), scheduleEnabled},
        {QStringLiteral("scheduleHour"), QJsonValue(scheduleHour)},
        {QStringLiteral("scheduleMinute"), QJsonValue(scheduleMinute)},
    };
    // An unset optional leaves its key out, and fromJson takes a missing key as unset.
    if (backupStation)
        object.insert(QStringLiteral("backupStation"), backupStation->toJson());
    if (lastSent)
        object.insert(QStringLiteral("lastSent"), StationJson::referenceSeconds(*lastSent));
    if (lastSendSummary)
        object.insert(QStringLiteral("lastSendSummary"), *lastSendSummary);
    return object;
}

QByteArray RemoteStationSettings::toJsonBytes() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<RemoteStationSettings> RemoteStationSettings::fromJson(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    RemoteStationSettings settings;
    const QJsonValue folderList = object.value(QStringLiteral("folders"));
    // A missing "folders" key gives an undefined value, which isn't an array, so it fails here. An
    // empty array passes and means no folders.
    if (!folderList.isArray())
        return std::nullopt;
    for (const QJsonValue &entry : folderList.toArray()) {
        const auto folder = SendFolder::fromJson(entry);
        if (!folder)
            return std::nullopt;
        settings.folders.append(*folder);
    }
    const auto olderThan = StationJson::integer(object, QStringLiteral("olderThanMinutes"));
    const auto deleteEnabled = StationJson::boolean(object, QStringLiteral("deleteEnabled"));
    const auto deleteAfter = StationJson::integer(object, QStringLiteral("deleteAfterDays"));
    const auto scheduleEnabled = StationJson::boolean(object, QStringLiteral("scheduleEnabled"));
    const auto hour = StationJson::integer(object, QStringLiteral("scheduleHour"));
    const auto minute = StationJson::integer(object, QStringLiteral("scheduleMinute"));
    // All six are required. The member defaults don't stand in for a missing key, so a required
    // key added here makes settings stored without it unreadable.
    if (!olderThan || !deleteEnabled || !deleteAfter || !scheduleEnabled || !hour || !minute)
        return std::nullopt;
    settings.olderThanMinutes = *olderThan;
    settings.deleteEnabled = *deleteEnabled;
    settings.deleteAfterDays = *deleteAfter;
    settings.scheduleEnabled = *scheduleEnabled;
    settings.scheduleHour = *hour;
    settings.scheduleMinute = *minute;
    if (StationJson::has(object, QStringLiteral("backupStation"))) {
        settings.backupStation = BackupStationTarget::fromJson(object.value(QStringLiteral("backupStation")));
        // The key is present, so an empty result means it couldn't be read. Going on would make a
        // damaged pairing look like a station that was never paired.
        if (!settings.backupStation)
            return std::nullopt;
    }
    if (StationJson::has(object, QStringLiteral("lastSent"))) {
        settings.lastSent = StationJson::date(object, QStringLiteral("lastSent"));
        if (!settings.lastSent)
            return std::nullopt;
    }
    if (StationJson::has(object, QStringLiteral("lastSendSummary"))) {
        settings.lastSendSummary = StationJson::string(object, QStringLiteral("lastSendSummary"));
        if (!settings.lastSendSummary)
            return std::nullopt;
    }
    return settings;
}

std::optional<RemoteStationSettings> RemoteStationSettings::fromJsonBytes(const QByteArray &bytes) {
    const auto object = StationJson::object(bytes);
    if (!object)
        return std::nullopt;
    return fromJson(*object);
}

std::optional<QDateTime> RemoteStationSettings::nextSend(const QDateTime &after,
                                                         const QTimeZone &zone) const {
    if (!scheduleEnabled)
        return std::nullopt;
    // A stored time outside the clock's range never matches; the search then finds nothing.
    if (scheduleHour < 0 || scheduleHour > 23 || scheduleMinute < 0 || scheduleMinute > 59)
        return std::nullopt;
    // The range check has to come first: it keeps the narrowing to int exact and the QTime valid.
    const QTime wanted(int(scheduleHour), int(scheduleMinute), 0);
    // The day is taken in the send zone, not in that of the given moment: 23:30 UTC is already the
    // next day at UTC+2.
    const QDate startDay = after.toTimeZone(zone).date();
    // Two days always hold the next occurrence; a skipped time moves it to the day after at most.
    for (int offset = 0; offset <= 3; ++offset) {
        const QDate day = startDay.addDays(offset);
        QDateTime candidate(day, wanted, zone);
        // With clocks going from 02:00 to 03:00, a wanted 02:30 doesn't exist that day. The
        // candidate is then invalid or shifted, and the search from midnight finds the change and
        // gives 03:00.
        if (!candidate.isValid() || candidate.time() != wanted || candidate.date() != day) {
            // The time falls in a gap: the first moment after it is where the clock jumps to.
            const QDateTime before(day, QTime(0, 0), zone);
            const auto transition = zone.nextTransition(before);
            if (!transition.atUtc.isValid())
                continue;
            candidate = transition.atUtc.toTimeZone(zone);
        } else {
            // Of a time that occurs twice, the first occurrence.
            const QDateTime earlier = candidate.addSecs(-3600);
            // With clocks going back from 03:00 to 02:00, 02:30 comes twice. If the candidate is
            // the second, an hour earlier also reads 02:30 and is taken; if it is the first, an
            // hour earlier reads 01:30 and the candidate stays.
            if (earlier.toTimeZone(zone).time() == wanted && earlier.toTimeZone(zone).date() == day)
                candidate = earlier;
        }
        // Strictly later: asked at exactly 01:30 for a 01:30 send, this passes over today and
        // gives tomorrow, so a send starting on time doesn't get its own moment back.
        if (candidate > after)
            return candidate;
    }
    return std::nullopt;
}
