#pragma once

#include "QuorCore/AppLauncher.h"

#include <QList>
#include <QString>

#include <optional>

// The maker's two camera-capture helper applications.
enum class QuorCaptureHelper { canon, nikon };

namespace QuorCaptureHelpers {

const QList<QuorCaptureHelper> &allCases();
// Exactly "canon" or "nikon"; anything else (also "Canon") gives nothing.
std::optional<QuorCaptureHelper> fromRawValue(const QString &rawValue);
QString rawValue(QuorCaptureHelper helper);
QString bundleIdentifier(QuorCaptureHelper helper);
// The folder the helper shares its captures through, with a trailing "/" (a directory). Nothing
// here creates, reads or checks it.
QString sharedFolder(QuorCaptureHelper helper);
// Starts the helper without arguments, or finds it running.
LaunchResult launch(QuorCaptureHelper helper, bool activates,
                    const AppLauncher::BusNameOwner &owner = AppLauncher::sessionBusNameOwner());

} // namespace QuorCaptureHelpers
