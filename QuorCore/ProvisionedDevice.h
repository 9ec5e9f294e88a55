#pragma once

#include <QHash>
#include <QString>

#include <optional>

// One device named in a provisioning profile, known by its UDID. A modern UDID starts with the
// identifier of the device's chip, which tells the device family.
struct ProvisionedDevice {
    enum class DeviceClass { iPad, iPhone, either, iPadOrMac, unknown };

    struct Chip {
        QString name;
        DeviceClass deviceClass = DeviceClass::unknown;
        friend bool operator==(const Chip &, const Chip &) = default;
    };

    QString udid;

    const QString &id() const { return udid; }

    // Exactly 25 characters with a "-" as the ninth.
    bool isModernUDID() const;
    // The first eight characters of a modern UDID, as written.
    std::optional<QString> chipID() const;
    std::optional<Chip> chip() const;
    QString chipDescription() const;
    DeviceClass deviceClass() const;
    // The last count characters of the UDID in upper case (all of it when shorter).
    QString udidSuffix(qsizetype count) const;

    static QString rawValue(DeviceClass deviceClass);
    static std::optional<DeviceClass> deviceClassFromRawValue(const QString &raw);
    static QString displayName(DeviceClass deviceClass);
    // Chip identifiers (upper case) to chips.
    static const QHash<QString, Chip> &chipTable();

    friend bool operator==(const ProvisionedDevice &a, const ProvisionedDevice &b) {
        return a.udid == b.udid;
    }
};

inline size_t qHash(const ProvisionedDevice &device, size_t seed = 0) noexcept {
    return qHash(device.udid, seed);
}

inline size_t qHash(const ProvisionedDevice::Chip &chip, size_t seed = 0) noexcept {
    return qHashMulti(seed, chip.name, static_cast<int>(chip.deviceClass));
}
