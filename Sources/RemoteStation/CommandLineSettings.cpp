/*
 * Builds, once and on first use, the table of settings that can be set from the command line. Each
 * entry starts as a key, a kind and its limits; two wrappers then give an entry write and read
 * functions that look up the role in the values they are handed. For a Remote Station a shared key
 * goes into that station's own settings and a Backup Station's key is refused; otherwise both use
 * the plain top-level entry. As the role is looked up at each call, a role written into the same
 * map earlier decides where later keys go.
 */
#include "RemoteStation/CommandLineSettings.h"

#include "RemoteStation/RemoteStationSettings.h"
#include "RemoteStation/StationRole.h"

#include <optional>

namespace {

using Kind = SettableDefault::Kind;
using Refusal = SettableDefault::Refusal;

SettableDefault entry(const QString &key, Kind kind, qint64 minimum = 0, qint64 maximum = 0,
                      const QStringList &choices = {}) {
    SettableDefault made;
    made.key = key;
    made.kind = kind;
    made.minimum = minimum;
    made.maximum = maximum;
    made.choices = choices;
    return made;
}

// The Remote Station's settings as it reads them at its start: none stored gives its defaults.
// Something stored that does not read as them is nothing to write over.
std::optional<RemoteStationSettings> stationSettings(const QVariantMap &values) {
    const QVariant stored = values.value(RemoteStationSettings::defaultsKey);
    // A first write therefore starts from the defaults and stores them all with one field changed.
    if (!stored.isValid())
        return RemoteStationSettings();
    // QVariant would turn a string or a number into bytes, so the type is checked before
    // toByteArray: a value of another type counts as unreadable.
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return RemoteStationSettings::fromJsonBytes(stored.toByteArray());
}

Refusal unreadableStation() {
    return {false, QStringLiteral("the Remote Station's settings under \"%1\" can't be read, so they are not "
                                  "written over")
                       .arg(RemoteStationSettings::defaultsKey)};
}

// A key both roles have, which a Remote Station keeps in its own settings.
template <typename Field> SettableDefault ownRule(SettableDefault made, Field RemoteStationSettings::*field) {
    // Copied before write and read are set, so the entry the lambdas fall back to does not carry
    // these lambdas itself.
    SettableDefault topLevel = made;
    made.write = [topLevel, field](QVariantMap &values, const QVariant &value) -> std::optional<Refusal> {
        if (!CommandLineSettings::runsAsRemoteStation(values))
            return topLevel.storeIn(values, value);
        std::optional<RemoteStationSettings> settings = stationSettings(values);
        // Leaves before the insert, so the stored value stays as it is.
        if (!settings)
            return unreadableStation();
        (*settings).*field = value.value<Field>();
        // The settings are stored as one value: the other fields go back as they were read.
        values.insert(RemoteStationSettings::defaultsKey, settings->toJsonBytes());
        return std::nullopt;
    };
    made.read = [topLevel, field](const QVariantMap &values) -> QVariant {
        if (!CommandLineSettings::runsAsRemoteStation(values))
            return topLevel.storedIn(values);
        const std::optional<RemoteStationSettings> settings = stationSettings(values);
        return settings ? QVariant::fromValue((*settings).*field) : QVariant();
    };
    return made;
}

// A key only a Backup Station has.
SettableDefault backupStationOnly(SettableDefault made) {
    const SettableDefault topLevel = made;
    made.write = [topLevel](QVariantMap &values, const QVariant &value) -> std::optional<Refusal> {
        if (CommandLineSettings::runsAsRemoteStation(values))
            return Refusal{true, QStringLiteral("%1 is a Backup Station's setting and this computer is a "
                                                "Remote Station")
                                     .arg(topLevel.key)};
        return topLevel.storeIn(values, value);
    };
    made.read = [topLevel](const QVariantMap &values) {
        return CommandLineSettings::runsAsRemoteStation(values) ? QVariant() : topLevel.storedIn(values);
    };
    return made;
}

} // namespace

bool CommandLineSettings::runsAsRemoteStation(const QVariantMap &values) {
    // A missing role, a value of another type or an unknown text gives false, and the keys are
    // then handled as top-level ones.
    const QVariant role = values.value(StationRoles::defaultsKey);
    return role.typeId() == QMetaType::QString &&
           role.toString() == StationRoles::rawValue(StationRole::remoteStation);
}

const QList<SettableDefault> &CommandLineSettings::all() {
    // The names need not match: backupAfterMinutes set to 30 lands in olderThanMinutes on a Remote
    // Station and under its own key otherwise.
    static const QList<SettableDefault> list{
        entry(StationRoles::defaultsKey, Kind::choice, 0, 0,
              {StationRoles::rawValue(StationRole::backupStation),
               StationRoles::rawValue(StationRole::remoteStation)}),
        ownRule(entry(QStringLiteral("backupAfterMinutes"), Kind::wholeNumber, 0, 1440),
                &RemoteStationSettings::olderThanMinutes),
        ownRule(entry(QStringLiteral("deleteEnabled"), Kind::boolean), &RemoteStationSettings::deleteEnabled),
        ownRule(entry(QStringLiteral("deleteAfterDays"), Kind::wholeNumber, 1, 3650),
                &RemoteStationSettings::deleteAfterDays),
        backupStationOnly(entry(QStringLiteral("repeatEnabled"), Kind::boolean)),
        backupStationOnly(entry(QStringLiteral("repeatMinutes"), Kind::wholeNumber, 5, 1440)),
        entry(QStringLiteral("saveLogs"), Kind::boolean),
        entry(QStringLiteral("logDays"), Kind::wholeNumber, 1, 365),
    };
    return list;
}
