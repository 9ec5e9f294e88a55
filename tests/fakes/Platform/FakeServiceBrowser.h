#pragma once

#include "Platform/FakeServiceBrowse.h"
#include "Platform/ServiceBrowser.h"

#include <QList>
#include <QPointer>

// Hands out browses that only report what the test publishes. Main thread only.
class FakeServiceBrowser : public ServiceBrowser {
public:
    std::unique_ptr<ServiceBrowse> browse(const QString &type, const QString &domain) override {
        auto handle = std::make_unique<FakeServiceBrowse>(type, domain);
        browses_.append(QPointer<FakeServiceBrowse>(handle.get()));
        return handle;
    }

    // Sends the list to every running browse of the type.
    void publish(const QString &type, const QList<FoundService> &services) {
        for (const auto &browse : browses_) {
            if (browse && browse->isRunning() && browse->type() == type)
                Q_EMIT browse->servicesChanged(services);
        }
    }
    // Every running browse fails as it does when the discovery daemon is not running.
    void failForWantOfDaemon(const QString &description) {
        for (const auto &browse : browses_) {
            if (browse && browse->isRunning())
                browse->failForWantOfDaemon(description);
        }
    }
    // The browses still alive, in creation order.
    QList<FakeServiceBrowse *> liveBrowses() const {
        QList<FakeServiceBrowse *> result;
        for (const auto &browse : browses_) {
            if (browse)
                result.append(browse.data());
        }
        return result;
    }

private:
    QList<QPointer<FakeServiceBrowse>> browses_;
};
