// `kestrune --set-default <key> <value>` over settings as they are stored: the first line is the key,
// the second the value's text, the rest the stored property list. What is refused changes nothing;
// what is stored reads back as the value where the stored role reads it, also from the written file.
#include "FuzzCheck.h"

#include "App/SettableDefault.h"
#include "Platform/PropertyList.h"
#include "QuorLog/Log.h"
#include "RemoteStation/CommandLineSettings.h"

#include <optional>
#include <variant>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    const qsizetype keyEnd = bytes.indexOf('\n');
    if (keyEnd < 0)
        return 0;
    const qsizetype valueEnd = bytes.indexOf('\n', keyEnd + 1);
    if (valueEnd < 0)
        return 0;
    const QString key = QString::fromUtf8(bytes.left(keyEnd));
    const QString text = QString::fromUtf8(bytes.mid(keyEnd + 1, valueEnd - keyEnd - 1));
    const std::optional<QVariantMap> stored = PropertyList::parse(bytes.mid(valueEnd + 1));
    const QList<SettableDefault> &settable = CommandLineSettings::all();
    (void)SettableDefault::listText(settable);
    const SettableDefault *entry = SettableDefault::find(settable, key);
    if (!entry || !stored)
        return 0;
    const std::variant<QVariant, QString> parsed = entry->parse(text);
    if (std::holds_alternative<QString>(parsed))
        return 0;
    const QVariant value = std::get<QVariant>(parsed);
    FuzzCheck::require(value.isValid(), "a value taken is a value");

    QVariantMap values = *stored;
    const bool remote = CommandLineSettings::runsAsRemoteStation(values);
    if (const std::optional<SettableDefault::Refusal> refusal = entry->storeIn(values, value)) {
        FuzzCheck::require(values == *stored, "a refusal stores nothing");
        FuzzCheck::require(!refusal->words.isEmpty(), "a refusal says why");
        return 0;
    }
    const QVariant back = entry->storedIn(values);
    FuzzCheck::require(back.typeId() == value.typeId() && back == value, "what is stored reads back");
    if (key != QStringLiteral("stationRole"))
        FuzzCheck::require(CommandLineSettings::runsAsRemoteStation(values) == remote,
                           "a rule leaves the role as it was");
    const std::optional<QVariantMap> written = PropertyList::parse(PropertyList::toXml(values));
    FuzzCheck::require(written.has_value(), "the settings written read back");
    const QVariant fromFile = entry->storedIn(*written);
    FuzzCheck::require(fromFile.typeId() == value.typeId() && fromFile == value,
                       "what is stored reads back from the written file");
    (void)SettableDefault::valueText(back);
    return 0;
}
