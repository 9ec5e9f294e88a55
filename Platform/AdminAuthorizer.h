#pragma once

#include <QString>

#include <optional>

// Asks for an administrator's confirmation. Blocks; every failure counts as a refusal.
class AdminAuthorizer {
public:
    // A refusal either comes from the person (said no, dismissed the dialog, wrong password) or
    // from a check that could not run at all; only the second has a reason to tell the person.
    struct Answer {
        bool confirmed = false;
        std::optional<QString> couldNotAsk;
    };

    virtual ~AdminAuthorizer() = default;
    virtual bool confirm(const QString &prompt) = 0;
    virtual Answer ask(const QString &prompt) { return {confirm(prompt), std::nullopt}; }
};
