#include "QuorCore/ProvisioningProfile.h"

#include "QuorCore/AppBundle.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <memory>

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// Property-list dates count seconds from the start of 2001 (UTC).
const QDateTime &plistEpoch() {
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return epoch;
}

QVariant toVariant(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Negative integers come back in two's complement.
        return QVariant(static_cast<qint64>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        char *text = nullptr;
        plist_get_string_val(node, &text);
        QString result = QString::fromUtf8(text ? text : "");
        free(text);
        return QVariant(result);
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray result(bytes ? bytes : "", static_cast<qsizetype>(length));
        free(bytes);
        return QVariant(result);
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        return QVariant(plistEpoch().addMSecs(qint64(seconds) * 1000 + micros / 1000));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i)
            list.append(toVariant(plist_array_get_item(node, i)));
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        while (iter) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), toVariant(value));
            free(key);
        }
        free(iter);
        return QVariant(map);
    }
    default:
        return {};
    }
}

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
    if (value.typeId() == QMetaType::Double)
        return value.toDouble() != 0.0;
    return value.toLongLong() != 0 || value.toBool();
}

std::optional<QDateTime> dateValue(const QVariantMap &dictionary, const QString &key) {
    const QVariant value = dictionary.value(key);
    if (value.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return value.toDateTime();
}

} // namespace

std::optional<ProvisioningProfile> ProvisioningProfile::loadEmbedded(const AppBundle &bundle) {
    QStringList candidates;
    const QString resource =
        bundle.pathForResource(QStringLiteral("embedded"), QStringLiteral("mobileprovision"));
    if (!resource.isEmpty())
        candidates.append(resource);
    if (!bundle.bundlePath.isEmpty())
        candidates.append(
            QDir(bundle.bundlePath).filePath(QStringLiteral("Contents/embedded.provisionprofile")));
    for (const QString &path : candidates) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (auto profile = parse(file.readAll()))
            return profile;
    }
    return std::nullopt;
}

const std::optional<ProvisioningProfile> &ProvisioningProfile::embedded() {
    static const std::optional<ProvisioningProfile> profile = loadEmbedded(AppBundle::main());
    return profile;
}

std::optional<ProvisioningProfile> ProvisioningProfile::parse(const QByteArray &data) {
    const qsizetype start = data.indexOf("<?xml");
    if (start < 0)
        return std::nullopt;
    const QByteArray closing("</plist>");
    const qsizetype end = data.indexOf(closing, start);
    if (end < 0)
        return std::nullopt;
    const QByteArray xml = data.mid(start, end + closing.size() - start);
    if (xml.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &root);
    PlistHandle handle(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    return fromPlist(toVariant(root).toMap());
}

std::optional<ProvisioningProfile> ProvisioningProfile::fromPlist(const QVariantMap &plist) {
    const QVariant name = plist.value(QStringLiteral("Name"));
    if (name.typeId() != QMetaType::QString)
        return std::nullopt;
    ProvisioningProfile profile;
    profile.name = name.toString();

    const QVariant entitlementsValue = plist.value(QStringLiteral("Entitlements"));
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

    profile.getTaskAllow = numberFlag(entitlements, QStringLiteral("get-task-allow"));
    profile.provisionsAllDevices = numberFlag(plist, QStringLiteral("ProvisionsAllDevices"));
    profile.betaReportsActive = numberFlag(entitlements, QStringLiteral("beta-reports-active"));
    return profile;
}

ProvisioningProfile::Kind ProvisioningProfile::kind() const {
    if (provisionsAllDevices)
        return Kind::enterprise;
    if (!devices.isEmpty())
        return getTaskAllow ? Kind::development : Kind::adHoc;
    return Kind::appStore;
}

std::optional<qint64> ProvisioningProfile::daysUntilExpiry(const QDateTime &from) const {
    if (!expirationDate)
        return std::nullopt;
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
    return QStringLiteral("appStore");
}

std::optional<ProvisioningProfile::Kind> ProvisioningProfile::kindFromRawValue(const QString &raw) {
    for (Kind kind : {Kind::adHoc, Kind::development, Kind::appStore, Kind::enterprise}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}
