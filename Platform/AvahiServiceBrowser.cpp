// Avahi's C API has a struct of the same name as our browser class: rename it while its headers load.
#define AvahiServiceBrowser AvahiLookupServiceBrowser
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#undef AvahiServiceBrowser

#include "Platform/AvahiServiceBrowser.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <QHash>
#include <QMetaObject>

namespace {

const QString kCategory = QStringLiteral("discovery");

class AvahiServiceBrowse : public ServiceBrowse {
public:
    AvahiServiceBrowse(QString type, QString domain) : type_(std::move(type)), domain_(std::move(domain)) {}
    ~AvahiServiceBrowse() override { stop(); }

    void start() override {
        if (poll_)
            return;
        poll_ = avahi_threaded_poll_new();
        if (!poll_) {
            fail(QStringLiteral("no poll thread"));
            return;
        }
        int error = 0;
        reported_ = false;
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
                                   &AvahiServiceBrowse::onClient, this, &error);
        if (!client_) {
            if (!reported_)
                failWith(error);
            stop();
            return;
        }
        if (avahi_threaded_poll_start(poll_) < 0) {
            fail(QStringLiteral("the poll thread did not start"));
            stop();
        }
    }

    void stop() override {
        if (!poll_)
            return;
        // Stopping joins Avahi's thread, so no callback runs after this point.
        avahi_threaded_poll_stop(poll_);
        if (browser_)
            avahi_service_browser_free(browser_);
        browser_ = nullptr;
        if (client_)
            avahi_client_free(client_);
        client_ = nullptr;
        avahi_threaded_poll_free(poll_);
        poll_ = nullptr;
        counts_.clear();
    }

private:
    // Errors that mean the daemon is not running or cannot be reached over the system bus.
    static bool meansNoDaemon(int error) {
        return error == AVAHI_ERR_NO_DAEMON || error == AVAHI_ERR_DBUS_ERROR ||
               error == AVAHI_ERR_DISCONNECTED;
    }

    // Tells the browse's own thread; may be called on Avahi's thread.
    void fail(const QString &why, bool noDaemon = false) {
        reported_ = true;
        QMetaObject::invokeMethod(
            this,
            [this, why, noDaemon] {
                setDaemonMissing(noDaemon, false);
                emit failed(why);
            },
            Qt::QueuedConnection);
    }

    void failWith(int error) { fail(QString::fromUtf8(avahi_strerror(error)), meansNoDaemon(error)); }

    // May be called on Avahi's thread.
    void tellDaemonMissing(bool missing) {
        QMetaObject::invokeMethod(
            this, [this, missing] { setDaemonMissing(missing); }, Qt::QueuedConnection);
    }

    // Runs on Avahi's thread.
    static void onClient(AvahiClient *client, AvahiClientState state, void *userData) {
        auto *self = static_cast<AvahiServiceBrowse *>(userData);
        if (state == AVAHI_CLIENT_S_RUNNING)
            self->tellDaemonMissing(false);
        if (state == AVAHI_CLIENT_S_RUNNING && !self->browser_) {
            const QByteArray type = self->type_.toUtf8();
            QByteArray domain = self->domain_.toUtf8();
            while (domain.endsWith('.'))
                domain.chop(1);
            self->browser_ =
                avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.constData(),
                                          domain.isEmpty() ? nullptr : domain.constData(),
                                          AvahiLookupFlags(0), &AvahiServiceBrowse::onBrowse, self);
            if (!self->browser_)
                self->failWith(avahi_client_errno(client));
        } else if (state == AVAHI_CLIENT_FAILURE) {
            self->failWith(avahi_client_errno(client));
        } else if (state == AVAHI_CLIENT_CONNECTING && self->browser_) {
            // The daemon went away under a running browse (a restart): its browser went with it and
            // the client would come back without one, so the browse ends here and its owner starts
            // a new one.
            self->failWith(AVAHI_ERR_DISCONNECTED);
        } else if (state == AVAHI_CLIENT_CONNECTING) {
            Log::shared().debug(kCategory,
                                QStringLiteral("waiting for the Avahi daemon to browse ") + self->type_);
            self->tellDaemonMissing(true);
        }
    }

    // Runs on Avahi's thread. A service seen on several interfaces or protocols is one name.
    static void onBrowse(AvahiLookupServiceBrowser *, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
                         const char *name, const char *, const char *, AvahiLookupResultFlags,
                         void *userData) {
        auto *self = static_cast<AvahiServiceBrowse *>(userData);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            ++self->counts_[QString::fromUtf8(name)];
            break;
        case AVAHI_BROWSER_REMOVE: {
            const QString key = QString::fromUtf8(name);
            if (--self->counts_[key] <= 0)
                self->counts_.remove(key);
            break;
        }
        case AVAHI_BROWSER_FAILURE:
            self->failWith(avahi_client_errno(self->client_));
            return;
        case AVAHI_BROWSER_ALL_FOR_NOW:
            // The first answer can be "nobody": listeners need it to know the browse is ready.
            break;
        default:
            return;
        }
        QList<FoundService> found;
        for (auto it = self->counts_.cbegin(); it != self->counts_.cend(); ++it)
            found.append({it.key(), self->type_, self->domain_});
        QMetaObject::invokeMethod(
            self, [self, found] { emit self->servicesChanged(found); }, Qt::QueuedConnection);
    }

    const QString type_;
    const QString domain_;
    AvahiThreadedPoll *poll_ = nullptr;
    AvahiClient *client_ = nullptr;
    AvahiLookupServiceBrowser *browser_ = nullptr;
    QHash<QString, int> counts_;
    bool reported_ = false;
};

} // namespace

std::unique_ptr<ServiceBrowse> AvahiServiceBrowser::browse(const QString &type, const QString &domain) {
    return std::make_unique<AvahiServiceBrowse>(type, domain);
}
