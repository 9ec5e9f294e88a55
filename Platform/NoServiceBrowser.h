#pragma once

#include "Platform/ServiceBrowser.h"

#include <QMetaObject>

// Where no way to browse the network was handed in: every browse finds nothing and says why, so a
// sheet shows an empty list with its reason instead of looking for ever.
class NoServiceBrowser : public ServiceBrowser {
public:
    std::unique_ptr<ServiceBrowse> browse(const QString &, const QString &) override {
        return std::make_unique<Browse>();
    }

private:
    class Browse : public ServiceBrowse {
    public:
        void start() override {
            // Later, as a real browse answers: whoever started it connects before and reads after.
            QMetaObject::invokeMethod(
                this, [this] { emit failed(QStringLiteral("browsing the network is not available here")); },
                Qt::QueuedConnection);
        }
        void stop() override {}
    };
};
