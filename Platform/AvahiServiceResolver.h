#pragma once

#include "Platform/ServiceResolver.h"

// Resolves services through the Avahi daemon's D-Bus interface on the system bus.
class AvahiServiceResolver : public ServiceResolver {
public:
    ServiceResolution resolve(const QString &name, const QString &type, const QString &domain,
                              std::chrono::milliseconds timeLimit) override;
};
