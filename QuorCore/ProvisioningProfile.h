#pragma once

#include "QuorCore/ProvisionedDevice.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

struct AppBundle;

// The facts of a provisioning profile that a build may carry: a signed container around an XML
// property list. The signature is neither read nor checked.
struct ProvisioningProfile {
    enum class Kind { adHoc, development, appStore, enterprise };

    QString name;
    std::optional<QString> teamName;
    std::optional<QDateTime> creationDate;
    std::optional<QDateTime> expirationDate;
    QList<ProvisionedDevice> devices;
    bool getTaskAllow = false;
    bool provisionsAllDevices = false;
    bool betaReportsActive = false;

    friend bool operator==(const ProvisioningProfile &, const ProvisioningProfile &) = default;

    // The first embedded profile of the bundle that can be read.
    static std::optional<ProvisioningProfile> loadEmbedded(const AppBundle &bundle);
    // The main bundle's profile, read once per process.
    static const std::optional<ProvisioningProfile> &embedded();
    // The raw bytes of a profile file.
    static std::optional<ProvisioningProfile> parse(const QByteArray &data);
    // A property-list dictionary; absent without a text under "Name".
    static std::optional<ProvisioningProfile> fromPlist(const QVariantMap &plist);

    Kind kind() const;
    bool isAdHoc() const { return kind() == Kind::adHoc; }
    // Whole calendar days (local time) from the day of the given moment to the day of expiry.
    std::optional<qint64> daysUntilExpiry(const QDateTime &from) const;
    qint64 iPadCount() const;
    qint64 iPhoneCount() const;
    qint64 otherDeviceCount() const;

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString &raw);
};
