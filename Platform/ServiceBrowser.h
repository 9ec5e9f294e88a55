#pragma once

#include "Platform/ServiceBrowse.h"

#include <memory>

class ServiceBrowser {
public:
    virtual ~ServiceBrowser() = default;
    // type like "_smb._tcp", domain like "local."
    virtual std::unique_ptr<ServiceBrowse> browse(const QString &type, const QString &domain) = 0;
};
