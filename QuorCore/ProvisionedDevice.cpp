/*
 * Derives a device's chip and family from its UDID. Each answer builds on the one before: the
 * modern form is checked, the chip identifier cut out, the identifier looked up in a fixed table,
 * and the description and device class read from the entry found. Nothing is cached in the device,
 * so a changed UDID takes effect at once. A second table holds the raw and display texts of the
 * device classes.
 */
#include "QuorCore/ProvisionedDevice.h"

#include "QuorCore/GraphemeText.h"

#include <QStringList>

namespace {

struct ClassText {
    ProvisionedDevice::DeviceClass value;
    const char *raw;
    const char *display;
};

// Single source for both texts and for reading raw values back. A new device class needs a row
// here, or it falls through to the "unknown" and "Unclassified" fallbacks below.
constexpr ClassText classTexts[] = {
    {ProvisionedDevice::DeviceClass::iPad, "iPad", "iPad"},
    {ProvisionedDevice::DeviceClass::iPhone, "iPhone", "iPhone"},
    {ProvisionedDevice::DeviceClass::either, "either", "iPhone/iPad"},
    {ProvisionedDevice::DeviceClass::iPadOrMac, "iPadOrMac", "iPad/Mac"},
    {ProvisionedDevice::DeviceClass::unknown, "unknown", "Unclassified"},
};

} // namespace

bool ProvisionedDevice::isModernUDID() const {
    // Length and dash position are measured in grapheme clusters, not UTF-16 units. "00008030-"
    // followed by sixteen characters makes 25, with the dash at index 8. The characters themselves
    // are not checked.
    const QStringList characters = GraphemeText::split(udid);
    return characters.size() == 25 && characters.at(8) == QLatin1String("-");
}

std::optional<QString> ProvisionedDevice::chipID() const {
    if (!isModernUDID())
        return std::nullopt;
    return GraphemeText::split(udid).mid(0, 8).join(QString());
}

std::optional<ProvisionedDevice::Chip> ProvisionedDevice::chip() const {
    const std::optional<QString> identifier = chipID();
    if (!identifier)
        return std::nullopt;
    const auto &table = chipTable();
    // The identifier keeps its written case until here; table keys must therefore be in upper case
    // to be found.
    const auto found = table.constFind(identifier->toUpper());
    if (found == table.constEnd())
        return std::nullopt;
    return *found;
}

QString ProvisionedDevice::chipDescription() const {
    // Three outcomes: the chip's name, the bare identifier for a modern UDID that the table lacks,
    // or the legacy text for any other form.
    if (const auto known = chip())
        return known->name;
    if (const auto identifier = chipID())
        return QStringLiteral("Unknown (") + *identifier + QLatin1Char(')');
    return QStringLiteral("Legacy UDID");
}

ProvisionedDevice::DeviceClass ProvisionedDevice::deviceClass() const {
    if (const auto known = chip())
        return known->deviceClass;
    // Covers both a UDID that is not modern and a chip missing from the table.
    return DeviceClass::unknown;
}

QString ProvisionedDevice::udidSuffix(qsizetype count) const {
    const QStringList characters = GraphemeText::split(udid);
    // The clamp keeps the start index within the list: a negative count gives an empty text, and 4
    // of 25 characters start at index 21.
    const qsizetype take = std::clamp<qsizetype>(count, 0, characters.size());
    return characters.mid(characters.size() - take).join(QString()).toUpper();
}

QString ProvisionedDevice::rawValue(DeviceClass deviceClass) {
    for (const ClassText &entry : classTexts) {
        if (entry.value == deviceClass)
            return QString::fromLatin1(entry.raw);
    }
    return QStringLiteral("unknown");
}

std::optional<ProvisionedDevice::DeviceClass> ProvisionedDevice::deviceClassFromRawValue(const QString &raw) {
    for (const ClassText &entry : classTexts) {
        // The comparison is exact and case-sensitive, so "ipad" gives nothing.
        if (raw == QLatin1String(entry.raw))
            return entry.value;
    }
    return std::nullopt;
}

QString ProvisionedDevice::displayName(DeviceClass deviceClass) {
    for (const ClassText &entry : classTexts) {
        if (entry.value == deviceClass)
            return QString::fromLatin1(entry.display);
    }
    return QStringLiteral("Unclassified");
}

const QHash<QString, ProvisionedDevice::Chip> &ProvisionedDevice::chipTable() {
    using C = DeviceClass;
    // Built on the first call and kept for the process, so the returned reference stays valid for
    // callers.
    static const QHash<QString, Chip> table = {
        {QStringLiteral("00008015"), {QStringLiteral("A11"), C::iPhone}},
        {QStringLiteral("00008020"), {QStringLiteral("A12"), C::either}},
        {QStringLiteral("00008027"), {QStringLiteral("A12X/A12Z"), C::iPad}},
        {QStringLiteral("00008030"), {QStringLiteral("A13"), C::either}},
        {QStringLiteral("00008101"), {QStringLiteral("A14"), C::either}},
        {QStringLiteral("00008103"), {QStringLiteral("M1"), C::iPadOrMac}},
        {QStringLiteral("00008110"), {QStringLiteral("A15"), C::either}},
        {QStringLiteral("00008112"), {QStringLiteral("M2"), C::iPadOrMac}},
        {QStringLiteral("00008120"), {QStringLiteral("A16"), C::either}},
        {QStringLiteral("00008130"), {QStringLiteral("A17 Pro"), C::either}},
        {QStringLiteral("00008132"), {QStringLiteral("M3"), C::iPadOrMac}},
        {QStringLiteral("00008140"), {QStringLiteral("A18 family"), C::iPhone}},
        {QStringLiteral("00008150"), {QStringLiteral("A19 Pro"), C::iPhone}},
        {QStringLiteral("00006034"), {QStringLiteral("M4"), C::iPadOrMac}},
    };
    return table;
}
