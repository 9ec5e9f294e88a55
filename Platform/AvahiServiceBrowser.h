#pragma once

#include "Platform/ServiceBrowser.h"

// Browses through the Avahi daemon with avahi-client. Each browse runs Avahi's own poll thread and
// hands the current list of service names to the browse object's thread whenever it changes.
class AvahiServiceBrowser : public ServiceBrowser {
public:
    std::unique_ptr<ServiceBrowse> browse(const QString &type, const QString &domain) override;
};
