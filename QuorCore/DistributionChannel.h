#pragma once

#include <QList>
#include <QString>

#include <optional>

struct AppBundle;
struct ProvisioningProfile;

// How a copy of the application was distributed. Reported in the banner and title lines, never
// enforced.
class DistributionChannel {
public:
    // "unsigned" is a C++ keyword; the case is unsignedBuild, its raw value stays "unsigned".
    enum Case {
        appStore,
        notarized,
        adHoc,
        testFlight,
        xcode,
        simulator,
        unnotarized,
        unsignedBuild,
        enterprise
    };

    constexpr DistributionChannel(Case value = unsignedBuild) : value_(value) {}
    constexpr Case value() const { return value_; }
    friend constexpr bool operator==(DistributionChannel, DistributionChannel) = default;

    QString rawValue() const;
    static std::optional<DistributionChannel> fromRawValue(const QString &raw);
    static QList<DistributionChannel> allCases();

    QString displayName() const;
    // Absent for the two public-release channels, else the display name.
    std::optional<QString> badge() const;
    bool isPublicRelease() const;

    // The channel of the running copy: a debug build counts as a development build, anything
    // else as unsigned, since Linux builds carry no code signature or store receipt.
    static DistributionChannel detect(const AppBundle &bundle);
    // Linux builds carry no code signature, so this is always false.
    static bool isSignedWithCertificates();
    static DistributionChannel fromProfile(const std::optional<ProvisioningProfile> &profile);

private:
    Case value_;
};

inline size_t qHash(DistributionChannel channel, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(channel.value()), seed);
}
