/*
 * Finds a provisioning profile in a bundle and turns it into plain fields. Candidate paths are
 * read with a size limit, the XML property list is cut out of the surrounding bytes, and the
 * parsed dictionary is checked key by key. Only a missing name rejects the whole profile; other
 * absent or mistyped values leave their field empty or false. The kind, the days to expiry and the
 * device counts are computed from those fields on each call.
 */
#include "QuorCore/ProvisioningProfile.h"

#include "Platform/PropertyList.h"
#include "Platform/RegularFiles.h"
#include "QuorCore/AppBundle.h"

#include <QDir>

#include <algorithm>

namespace {

// Guards the flags by stored type, since QVariant would also convert a text such as "true" to a
// Boolean.
bool isNumberObject(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// A number object read as a Boolean: any non-zero number is true.
bool numberFlag(const QVariantMap &dictionary, const QString &key) {
    const QVariant value = dictionary.value(key);
    if (!isNumberObject(value))
        return false;
    // Fractions are compared as they are; converted to an integer first, 0.25 would become 0 and
    // read as false.
    if (value.typeId() == QMetaType::Double)
        return value.toDouble() != 0.0;
    return value.toLongLong() != 0 || value.toBool();
}

std::optional<QDateTime> dateValue(const QVariantMap &dictionary, const QString &key) {
    const QVariant value = dictionary.value(key);
    // Only a real date value is accepted; a text that looks like a date is not converted.
    if (value.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return value.toDateTime();
}

} // namespace

std::optional<ProvisioningProfile> ProvisioningProfile::loadEmbedded(const AppBundle &bundle) {
    QStringList candidates;
    // The bundle resource is tried before the file under Contents, and the first candidate that
    // parses wins. One that cannot be read or parsed does not end the search.
    const QString resource =
        bundle.pathForResource(QStringLiteral("embedded"), QStringLiteral("mobileprovision"));
    if (!resource.isEmpty())
        candidates.append(resource);
    if (!bundle.bundlePath.isEmpty())
        candidates.append(
            QDir(bundle.bundlePath).filePath(QStringLiteral("Contents/embedded.provisionprofile")));
    for (const QString &path : candidates) {
        // A profile is a signed property list of some kilobytes; anything far larger, and anything but
        // a regular file, is not one.
        const std::optional<QByteArray> bytes = RegularFiles::readAll(path, 4 * 1024 * 1024);
        if (!bytes)
            continue;
        if (auto profile = parse(*bytes))
            return profile;
    }
    return std::nullopt;
}

const std::optional<ProvisioningProfile> &ProvisioningProfile::embedded() {
    // The result is fixed at the first call, an absent one included; a profile added later is not
    // seen by this process.
    static const std::optional<ProvisioningProfile> profile = loadEmbedded(AppBundle::main());
    return profile;
}

std::optional<ProvisioningProfile> ProvisioningProfile::parse(const QByteArray &data) {
    // The container's other bytes are not interpreted: the list is located by its XML declaration
    // and the first closing tag after it.
    const qsizetype start = data.indexOf("<?xml");
    if (start < 0)
        return std::nullopt;
    const QByteArray closing("</plist>");
    const qsizetype end = data.indexOf(closing, start);
    if (end < 0)
        return std::nullopt;
    // The closing tag's 8 bytes belong to the cut: with the start at 60 and the tag at 5000, 4948
    // bytes are passed on.
    const std::optional<QVariantMap> plist =
        PropertyList::parse(data.mid(start, end + closing.size() - start));
    if (!plist)
        return std::nullopt;
    return fromPlist(*plist);
}

std::optional<ProvisioningProfile> ProvisioningProfile::fromPlist(const QVariantMap &plist) {
    const QVariant name = plist.value(QStringLiteral("Name"));
    if (name.typeId() != QMetaType::QString)
        return std::nullopt;
    ProvisioningProfile profile;
    profile.name = name.toString();

    const QVariant entitlementsValue = plist.value(QStringLiteral("Entitlements"));
    // Entitlements of another type count as an empty dictionary, which leaves both flags read from
    // it false.
    const QVariantMap entitlements =
        entitlementsValue.typeId() == QMetaType::QVariantMap ? entitlementsValue.toMap() : QVariantMap();

    const QVariant team = plist.value(QStringLiteral("TeamName"));
    if (team.typeId() == QMetaType::QString)
        profile.teamName = team.toString();
    profile.creationDate = dateValue(plist, QStringLiteral("CreationDate"));
    profile.expirationDate = dateValue(plist, QStringLiteral("ExpirationDate"));

    const QVariant devices = plist.value(QStringLiteral("ProvisionedDevices"));
    if (devices.typeId() == QMetaType::QVariantList) {
        QList<ProvisionedDevice> list;
        // The device list is taken whole or not at all: one entry that is not text leaves it
        // empty, and the kind is then decided as for a profile without devices.
        bool allText = true;
        for (const QVariant &entry : devices.toList()) {
            if (entry.typeId() != QMetaType::QString) {
                allText = false;
                break;
            }
            list.append(ProvisionedDevice{entry.toString()});
        }
        if (allText)
            profile.devices = list;
    }

    // Two of the flags live among the entitlements, while ProvisionsAllDevices stands at the top
    // level of the list.
    profile.getTaskAllow = numberFlag(entitlements, QStringLiteral("get-task-allow"));
    profile.provisionsAllDevices = numberFlag(plist, QStringLiteral("ProvisionsAllDevices"));
    profile.betaReportsActive = numberFlag(entitlements, QStringLiteral("beta-reports-active"));
    return profile;
}

ProvisioningProfile::Kind ProvisioningProfile::kind() const {
    // The order decides: covering all devices outranks a device list, and the get-task-allow flag
    // matters only when devices are listed.
    if (provisionsAllDevices)
        return Kind::enterprise;
    if (!devices.isEmpty())
        return getTaskAllow ? Kind::development : Kind::adHoc;
    return Kind::appStore;
}

std::optional<qint64> ProvisioningProfile::daysUntilExpiry(const QDateTime &from) const {
    if (!expirationDate)
        return std::nullopt;
    // Both moments become local dates before the subtraction, so 23:00 to 01:00 the next morning
    // counts as 1 day. The day of expiry gives 0 and later days a negative number.
    return from.toLocalTime().date().daysTo(expirationDate->toLocalTime().date());
}

qint64 ProvisioningProfile::iPadCount() const {
    return std::count_if(devices.begin(), devices.end(), [](const ProvisionedDevice &device) {
        return device.deviceClass() == ProvisionedDevice::DeviceClass::iPad;
    });
}

qint64 ProvisioningProfile::iPhoneCount() const {
    return std::count_if(devices.begin(), devices.end(), [](const ProvisionedDevice &device) {
        return device.deviceClass() == ProvisionedDevice::DeviceClass::iPhone;
    });
}

qint64 ProvisioningProfile::otherDeviceCount() const {
    // Everything not surely an iPad or iPhone lands here: shared chips, iPad or Mac chips and
    // unknown ones. The three counts therefore add up to the number of devices.
    return devices.size() - iPadCount() - iPhoneCount();
}

QString ProvisioningProfile::rawValue(Kind kind) {
    switch (kind) {
    case Kind::adHoc:
        return QStringLiteral("adHoc");
    case Kind::development:
        return QStringLiteral("development");
    case Kind::appStore:
        return QStringLiteral("appStore");
    case Kind::enterprise:
        return QStringLiteral("enterprise");
    }
    // Reached only by a value outside the enumerators, for instance one made by a cast.
    return QStringLiteral("appStore");
}

std::optional<ProvisioningProfile::Kind> ProvisioningProfile::kindFromRawValue(const QString &raw) {
    // Reads back through rawValue, so the spellings exist once; a new kind must be added to this
    // list to be recognised.
    for (Kind kind : {Kind::adHoc, Kind::development, Kind::appStore, Kind::enterprise}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}
