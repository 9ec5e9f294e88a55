#pragma once

#include "Platform/AdminAuthorizer.h"
#include "Platform/ProcessRunner.h"

#include <chrono>
#include <memory>

// Asks polkit for an administrator by running "/usr/bin/pkexec /bin/true": the desktop's
// authentication agent shows its dialog, and only exit status 0 is a confirmation. No agent, a
// dismissed dialog, a missing pkexec, a time-out or any other status is a refusal.
class PolkitAdminAuthorizer : public AdminAuthorizer {
public:
    static constexpr std::chrono::minutes timeLimit{5};

    explicit PolkitAdminAuthorizer(std::shared_ptr<ProcessRunner> runner);

    // pkexec shows polkit's own message; the prompt only reaches the log.
    bool confirm(const QString &prompt) override;

private:
    std::shared_ptr<ProcessRunner> runner_;
};
