#include "Platform/PolkitAdminAuthorizer.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

namespace {
const QString kPkexec = QStringLiteral("/usr/bin/pkexec");
const QString kTrue = QStringLiteral("/bin/true");
} // namespace

PolkitAdminAuthorizer::PolkitAdminAuthorizer(std::shared_ptr<ProcessRunner> runner)
    : runner_(std::move(runner)) {}

bool PolkitAdminAuthorizer::confirm(const QString &prompt) {
    return ask(prompt).confirmed;
}

AdminAuthorizer::Answer PolkitAdminAuthorizer::ask(const QString &prompt) {
    if (!runner_)
        return {};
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
    if (confirmed)
        return {true, std::nullopt};
    QString why;
    std::optional<QString> couldNotAsk;
    if (!result.started) {
        why = result.errorText.isEmpty() ? QStringLiteral("pkexec did not start") : result.errorText;
        couldNotAsk = noPkexecReason;
    } else if (result.timedOut) {
        why = QStringLiteral("no answer in time");
    } else if (result.crashed) {
        why = QStringLiteral("pkexec crashed");
    } else {
        why = QStringLiteral("pkexec exit status %1").arg(result.exitCode);
        // 126: the person dismissed the dialog. 127 is both "not authorized" (a wrong password)
        // and "the request could not be made" (no agent); only pkexec's message tells them apart.
        const QString said = QString::fromUtf8(result.standardError.left(4096)).simplified();
        if (!said.isEmpty())
            why += QStringLiteral(": ") + LogEscape::escaped(said);
        if (result.exitCode == 127 && !said.contains(QLatin1String("Not authorized"), Qt::CaseInsensitive))
            couldNotAsk = noAgentReason;
    }
    Log::shared().info("admin", couldNotAsk
                                    ? QStringLiteral("administrator check could not run (%1)").arg(why)
                                    : QStringLiteral("administrator confirmation refused (%1)").arg(why));
    return {false, couldNotAsk};
}
