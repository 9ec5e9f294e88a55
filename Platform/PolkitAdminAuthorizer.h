#pragma once

#include "Platform/AdminAuthorizer.h"
#include "Platform/ProcessRunner.h"

#include <chrono>
#include <memory>

// Asks polkit for an administrator by running "/usr/bin/pkexec /bin/true": the desktop's
// authentication agent shows its dialog, and only exit status 0 is a confirmation. No agent, a
// dismissed dialog, a missing pkexec, a time-out or any other status is a refusal. A missing pkexec
// and a check pkexec could not carry out (no authentication agent) also say why.
class PolkitAdminAuthorizer : public AdminAuthorizer {
public:
    static constexpr std::chrono::minutes timeLimit{5};

    explicit PolkitAdminAuthorizer(std::shared_ptr<ProcessRunner> runner);

    // pkexec shows polkit's own message; the prompt only reaches the log.
    bool confirm(const QString &prompt) override;
    Answer ask(const QString &prompt) override;

    static inline const QString noAgentReason =
        QStringLiteral("No polkit authentication agent is running in this desktop session, so no "
                       "administrator can confirm.");
    static inline const QString noPkexecReason =
        QStringLiteral("pkexec (polkit) could not be started on this computer, so no administrator can "
                       "confirm.");

private:
    std::shared_ptr<ProcessRunner> runner_;
};
