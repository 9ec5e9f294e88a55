/*
 * Maps each distribution channel to a stored name and a shown name, and decides which channel a
 * build belongs to. One table serves the lookups in both directions and the list of all cases.
 * detect() goes by the build type alone, while fromProfile() derives a channel from a provisioning
 * profile; badge() builds on the result and stays absent for public releases.
 */
#include "QuorCore/DistributionChannel.h"

#include "QuorCore/AppBundle.h"
#include "QuorCore/ProvisioningProfile.h"

namespace {

struct ChannelText {
    DistributionChannel::Case value;
    const char *raw;
    const char *display;
};

// The order of the rows matters: allCases() returns it, and textsOf() falls back to index 7, the
// unsigned row. A row added or moved before that one changes the fallback.
constexpr ChannelText channelTexts[] = {
    {DistributionChannel::appStore, "appStore", "App Store"},
    {DistributionChannel::notarized, "notarized", "Notarized"},
    {DistributionChannel::adHoc, "adHoc", "AdHoc"},
    {DistributionChannel::testFlight, "testFlight", "TestFlight"},
    {DistributionChannel::xcode, "xcode", "Xcode"},
    {DistributionChannel::simulator, "simulator", "Simulator"},
    {DistributionChannel::unnotarized, "unnotarized", "Unnotarized"},
    {DistributionChannel::unsignedBuild, "unsigned", "Unsigned"},
    {DistributionChannel::enterprise, "enterprise", "Enterprise"},
};

const ChannelText &textsOf(DistributionChannel::Case value) {
    for (const ChannelText &entry : channelTexts) {
        if (entry.value == value)
            return entry;
    }
    return channelTexts[7];
}

} // namespace

QString DistributionChannel::rawValue() const {
    return QString::fromLatin1(textsOf(value_).raw);
}

std::optional<DistributionChannel> DistributionChannel::fromRawValue(const QString &raw) {
    for (const ChannelText &entry : channelTexts) {
        // The match is exact, including case: "adHoc" is found, while "AdHoc", the shown name, is
        // not.
        if (raw == QLatin1String(entry.raw))
            return DistributionChannel(entry.value);
    }
    return std::nullopt;
}

QList<DistributionChannel> DistributionChannel::allCases() {
    QList<DistributionChannel> cases;
    for (const ChannelText &entry : channelTexts)
        cases.append(DistributionChannel(entry.value));
    return cases;
}

QString DistributionChannel::displayName() const {
    return QString::fromLatin1(textsOf(value_).display);
}

std::optional<QString> DistributionChannel::badge() const {
    if (isPublicRelease())
        return std::nullopt;
    return displayName();
}

bool DistributionChannel::isPublicRelease() const {
    return value_ == appStore || value_ == notarized;
}

DistributionChannel DistributionChannel::detect(const AppBundle &bundle) {
    // Linux builds carry neither a store receipt nor a code signature: only the build type tells.
    return bundle.debuggable ? xcode : unsignedBuild;
}

bool DistributionChannel::isSignedWithCertificates() {
    return false;
}

// The order of the tests decides when several marks are set: provisioning for all devices outranks
// a device list, and a device list outranks the beta mark. A profile with three devices is xcode
// when getTaskAllow is set and adHoc when it is not. No profile at all, and a profile with none of
// these marks, both give appStore.
DistributionChannel DistributionChannel::fromProfile(const std::optional<ProvisioningProfile> &profile) {
    if (!profile)
        return appStore;
    if (profile->provisionsAllDevices)
        return enterprise;
    if (!profile->devices.isEmpty())
        return profile->getTaskAllow ? xcode : adHoc;
    if (profile->betaReportsActive)
        return testFlight;
    return appStore;
}
