/*
 * Ties each capture helper to its text name, bundle identifier and shared folder, and starts it
 * through AppLauncher by that identifier. The two-way choices treat whatever is not canon as
 * nikon, so another helper would need its own branch in each of them as well as an entry in
 * allCases and fromRawValue.
 */
#include "QuorCore/QuorCaptureHelper.h"

const QList<QuorCaptureHelper> &QuorCaptureHelpers::allCases() {
    static const QList<QuorCaptureHelper> cases{QuorCaptureHelper::canon, QuorCaptureHelper::nikon};
    return cases;
}

// Has to accept exactly the texts rawValue returns, so that a name converts back to the same
// helper.
std::optional<QuorCaptureHelper> QuorCaptureHelpers::fromRawValue(const QString &rawValue) {
    if (rawValue == QLatin1String("canon"))
        return QuorCaptureHelper::canon;
    if (rawValue == QLatin1String("nikon"))
        return QuorCaptureHelper::nikon;
    return std::nullopt;
}

QString QuorCaptureHelpers::rawValue(QuorCaptureHelper helper) {
    return helper == QuorCaptureHelper::canon ? QStringLiteral("canon") : QStringLiteral("nikon");
}

QString QuorCaptureHelpers::bundleIdentifier(QuorCaptureHelper helper) {
    return helper == QuorCaptureHelper::canon ? QStringLiteral("com.orlenza.QuorCanon")
                                              : QStringLiteral("com.orlenza.QuorNikon");
}

QString QuorCaptureHelpers::sharedFolder(QuorCaptureHelper helper) {
    return helper == QuorCaptureHelper::canon ? QStringLiteral("/Users/Shared/QuorCanon/")
                                              : QStringLiteral("/Users/Shared/QuorNikon/");
}

LaunchResult QuorCaptureHelpers::launch(QuorCaptureHelper helper, bool activates,
                                        const AppLauncher::BusNameOwner &owner) {
    return AppLauncher::launchApplication(bundleIdentifier(helper), activates, {}, owner);
}
