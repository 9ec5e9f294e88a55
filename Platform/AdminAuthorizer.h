#pragma once

#include <QString>

// Asks for an administrator's confirmation. Blocks; every failure counts as a refusal.
class AdminAuthorizer {
public:
    virtual ~AdminAuthorizer() = default;
    virtual bool confirm(const QString &prompt) = 0;
};
