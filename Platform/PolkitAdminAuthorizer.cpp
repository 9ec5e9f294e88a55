#include "Platform/PolkitAdminAuthorizer.h"

#include "QuorLog/Log.h"

namespace {
const QString kPkexec = QStringLiteral("/usr/bin/pkexec");
const QString kTrue = QStringLiteral("/bin/true");
} // namespace

PolkitAdminAuthorizer::PolkitAdminAuthorizer(std::shared_ptr<ProcessRunner> runner)
    : runner_(std::move(runner)) {}

bool PolkitAdminAuthorizer::confirm(const QString &prompt) {
    if (!runner_)
        return false;
    ProcessRequest request;
    request.program = kPkexec;
    // Without an agent pkexec would fall back to asking on the terminal we may have been started
    // from, where nobody is looking; that must be a refusal, not a hang.
    request.arguments = {QStringLiteral("--disable-internal-agent"), kTrue};
    request.timeLimit = timeLimit;
    Log::shared().debug("admin", QStringLiteral("asking polkit for an administrator: %1").arg(prompt));
    const ProcessResult result = runner_->run(request);
    const bool confirmed =
        result.started && !result.timedOut && !result.cancelled && !result.crashed && result.exitCode == 0;
    if (!confirmed) {
        QString why;
        if (!result.started)
            why = result.errorText.isEmpty() ? QStringLiteral("pkexec did not start") : result.errorText;
        else if (result.timedOut)
            why = QStringLiteral("no answer in time");
        else if (result.crashed)
            why = QStringLiteral("pkexec crashed");
        else
            why = QStringLiteral("pkexec exit status %1").arg(result.exitCode);
        Log::shared().info("admin", QStringLiteral("administrator confirmation refused (%1)").arg(why));
    }
    return confirmed;
}
