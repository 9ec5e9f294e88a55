/*
 * Handles the two command-line requests that end before the application starts: printing the help
 * and storing one setting. The run function sorts out the arguments and turns the text into a
 * typed value, and only then calls store, which touches the settings file. The store function
 * takes the instance lock, loads all values, changes one, saves them all and reads the file again,
 * so success is reported from the file and not from memory. Errors go to one print function and
 * results to the other, and the returned number becomes the exit status.
 */
#include "App/DefaultsCommand.h"

#include "App/InstancePresence.h"
#include "BuildInfo.h"
#include "Platform/PlistDefaultsStorage.h"

#include <QVariant>

#include <optional>

namespace {
const QString kSetDefault = QStringLiteral("--set-default");
const QString kHelp = QStringLiteral("--help");
} // namespace

// The three texts go in with a single arg call, which replaces all markers in one pass. With
// chained calls, a "%1" or "%2" inside the path or the key list would itself be replaced.
QString DefaultsCommand::helpText(const QList<SettableDefault> &settable) {
    const QString domain = QString::fromLatin1(BuildInfo::bundleIdentifier);
    return QStringLiteral(
               "Usage: kestrune [kestrune://run?trigger=manual]\n"
               "       kestrune --set-default <key> <value>\n"
               "       kestrune --help\n"
               "\n"
               "Only one copy runs per user. With a kestrune://run URL a later copy hands the run to\n"
               "the running one and ends.\n"
               "\n"
               "--set-default <key> <value>\n"
               "    Stores <value> under <key> in the settings of the domain\n"
               "    \"%1\" (%2)\n"
               "    and keeps every other setting; no window opens and no display is needed.\n"
               "    It sets these keys, each only to what it takes:\n"
               "%3\n"
               "    Each goes where the role stored under stationRole reads it: a Remote Station keeps its\n"
               "    rules in its own settings and takes no key that only a Backup Station has.\n"
               "    Quit Kestrune first: a running copy reads these values only when it starts, so the\n"
               "    command refuses while one runs. The value counts from the next start:\n"
               "        kestrune --set-default stationRole remoteStation\n"
               "    makes this computer a Remote Station from its next start.\n"
               "\n"
               "Exit status: 0 done, 1 the value could not be stored, 2 a wrong command line.")
        .arg(domain, PlistDefaultsStorage::pathForDomain(domain), SettableDefault::listText(settable));
}

DefaultsCommand::Outcome DefaultsCommand::store(const QString &domain, const SettableDefault &entry,
                                                const QVariant &value, const QString &home) {
    // The running copy's own lock, held while the file is read and written, so that none starts
    // meanwhile; it answers whatever environment this command runs in.
    InstancePresence presence(home);
    // The lock lives as long as the local object, so it covers the load, the save and the
    // read-back, and is not given up before the function returns. Only the state "ours" goes on; a
    // state that can't be told is refused like a running copy, before the file is read.
    switch (presence.hold()) {
    case InstancePresence::State::ours:
        break;
    case InstancePresence::State::another:
        return {failedStatus,
                QStringLiteral("Kestrune is running: quit it first, then set the value (a running copy "
                               "reads it only at its next start)"),
                {}};
    case InstancePresence::State::unknown:
        return {failedStatus,
                QStringLiteral("whether Kestrune runs can't be told, nothing was stored: ") +
                    presence.problem(),
                {}};
    }
    PlistDefaultsStorage storage(domain);
    DefaultsStorage::LoadResult loaded = storage.load();
    if (!loaded.ok)
        return {failedStatus,
                QStringLiteral("the settings could not be read, nothing was stored: ") + loaded.errorText,
                {}};
    // The entry works on the loaded map in place, so the keys it doesn't touch are saved again
    // with the values they had. A refusal comes back before the save and leaves the file as it
    // was; its wrongCommand flag decides between exit status 2 and 1.
    if (const std::optional<SettableDefault::Refusal> refusal = entry.storeIn(loaded.values, value))
        return {refusal->wrongCommand ? usageStatus : failedStatus,
                refusal->words + QStringLiteral(", nothing was stored"),
                {}};
    if (const OperationResult saved = storage.save(loaded.values); !saved.ok)
        return {failedStatus, saved.errorText, {}};
    // Done only when the stored file itself says so, read where the next start reads it.
    PlistDefaultsStorage reader(domain);
    const DefaultsStorage::LoadResult check = reader.load();
    const QVariant stored = check.ok ? entry.storedIn(check.values) : QVariant();
    // The types are compared first because QVariant can call values of different numeric types
    // equal, such as an int 1 and a double 1.0. A failed read leaves an invalid variant here,
    // which fails the same test.
    if (stored.typeId() != value.typeId() || stored != value)
        return {failedStatus, QStringLiteral("the value did not read back from %1").arg(storage.path()), {}};
    return {0, {}, stored};
}

std::optional<int> DefaultsCommand::run(const QStringList &arguments, const QList<SettableDefault> &settable,
                                        const Print &out, const Print &err) {
    // No value returned means the arguments are not for this tool and the caller goes on with its
    // normal start; a number, even 0, means the work is finished.
    if (arguments.isEmpty())
        return std::nullopt;
    const QString &command = arguments.first();
    if (command == kHelp || command == QLatin1String("-h")) {
        out(helpText(settable));
        return 0;
    }
    if (command != kSetDefault)
        return std::nullopt;
    // Exactly three arguments count: the command, the key and the value. An empty value passes
    // here and is left for the entry's own parser to judge, while an empty key is refused at once.
    if (arguments.size() != 3 || arguments.at(1).isEmpty()) {
        err(QStringLiteral("kestrune: --set-default needs a key and a value, as in: kestrune --set-default "
                           "stationRole remoteStation"));
        return usageStatus;
    }
    const QString domain = QString::fromLatin1(BuildInfo::bundleIdentifier);
    const QString &key = arguments.at(1);
    const QString &text = arguments.at(2);
    const SettableDefault *entry = SettableDefault::find(settable, key);
    if (!entry) {
        err(QStringLiteral(
                "kestrune: \"%1\" is not a key --set-default sets, nothing was stored. It sets:\n%2")
                .arg(key, SettableDefault::listText(settable)));
        return usageStatus;
    }
    const std::variant<QVariant, QString> parsed = entry->parse(text);
    // The parser answers either with a typed value or with the words of a refusal. Since a refusal
    // returns here, the std::get for the value below can't throw.
    if (const QString *refusal = std::get_if<QString>(&parsed)) {
        err(QStringLiteral("kestrune: %1, nothing was stored").arg(*refusal));
        return usageStatus;
    }
    const Outcome outcome = store(domain, *entry, std::get<QVariant>(parsed));
    if (outcome.status != 0) {
        err(QStringLiteral("kestrune: %1 was not set: %2").arg(key, outcome.problem));
        return outcome.status;
    }
    // Shows the value that was read back from the file, which may be written differently from what
    // was typed.
    out(QStringLiteral("%1 is now \"%2\" in %3; Kestrune reads it at its next start")
            .arg(key, SettableDefault::valueText(outcome.stored),
                 PlistDefaultsStorage::pathForDomain(domain)));
    return 0;
}
