// The settings a Remote Station keeps under its user default: read at start-up, written and read
// again, the daily send time worked out from the stored hour and minute, and the folder names shown.
#include "FuzzCheck.h"

#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "RemoteStation/RemoteStationSettings.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    const std::optional<RemoteStationSettings> settings = RemoteStationSettings::fromJsonBytes(bytes);

    UserDefaults defaults(QStringLiteral("com.orlenza.Kestrune"), std::make_shared<MemoryDefaultsStorage>());
    defaults.set(RemoteStationSettings::defaultsKey, QByteArray(bytes.constData(), bytes.size()));
    const RemoteStationSettings loaded = RemoteStationSettings::load(defaults);
    FuzzCheck::require(loaded == settings.value_or(RemoteStationSettings()),
                       "start-up reads what decodes, and the defaults for anything else");
    if (!settings)
        return 0;

    // Dates keep whole milliseconds; after that, writing and reading change nothing.
    const std::optional<RemoteStationSettings> again =
        RemoteStationSettings::fromJsonBytes(settings->toJsonBytes());
    FuzzCheck::require(again.has_value(), "written settings read back");
    FuzzCheck::require(*again == *settings, "settings survive writing and reading");

    const QDateTime after(QDate(2025, 3, 30), QTime(0, 30), QTimeZone::utc());
    const bool validTime = settings->scheduleHour >= 0 && settings->scheduleHour <= 23 &&
                           settings->scheduleMinute >= 0 && settings->scheduleMinute <= 59;
    const std::optional<QDateTime> next = settings->nextSend(after, QTimeZone::utc());
    FuzzCheck::require(next.has_value() == (settings->scheduleEnabled && validTime),
                       "a daily send is found exactly when one is set at a time a clock shows");
    if (next)
        FuzzCheck::require(*next > after && *next <= after.addDays(1), "the next send is within a day");
    // A day when the clocks go forward and one when they go back.
    const QTimeZone berlin("Europe/Berlin");
    (void)settings->nextSend(after, berlin);
    (void)settings->nextSend(QDateTime(QDate(2025, 10, 26), QTime(0, 30), QTimeZone::utc()), berlin);

    for (const SendFolder &folder : settings->folders) {
        (void)folder.name();
        (void)folder.remoteFolder();
    }
    return 0;
}
