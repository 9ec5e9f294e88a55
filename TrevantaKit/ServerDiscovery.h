#pragma once

#include "TrevantaKit/DiscoveredServer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class PortProbe;
class ServiceBrowse;
class ServiceBrowser;
class ServiceResolver;

namespace TrevantaKit {

// Finds SSH servers on the local network: browses both Bonjour types under which Remote Login is
// advertised, merges what they report into one list, resolves each server and knocks on its port.
// Lives on the main thread; every callback comes back to it.
class ServerDiscovery : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(bool isLocalNetworkDenied READ isLocalNetworkDenied NOTIFY isLocalNetworkDeniedChanged)

public:
    struct Resolution {
        std::optional<QString> hostname;
        std::optional<QString> address;
        int port = 0;
    };

    static const QStringList serviceTypes;
    static constexpr std::chrono::milliseconds resolveTimeLimit{3000};
    static constexpr std::chrono::milliseconds knockTimeLimit{3000};
    // While scanning, an unreachable server is knocked again after this wait.
    static constexpr std::chrono::milliseconds reknockDelay{5000};
    // While the discovery daemon is missing, browsing starts again after these waits, doubling from
    // the first up to the longest.
    static constexpr std::chrono::milliseconds firstRetryDelay{1000};
    static constexpr std::chrono::milliseconds longestRetryDelay{60000};
    // A resolution that finds no host is tried again this many times, after the same growing waits.
    static constexpr int resolveRetries = 4;

    // Resolutions and knocks run on pool threads. Without a resolver every server is reached by
    // its DNS-safe name with ".local" on port 22.
    ServerDiscovery(ServiceBrowser &browser, std::shared_ptr<PortProbe> probe,
                    std::shared_ptr<ServiceResolver> resolver = nullptr, QObject *parent = nullptr);
    ~ServerDiscovery() override;

    QList<DiscoveredServer> servers() const { return servers_; }
    bool isScanning() const { return isScanning_; }
    std::optional<QString> lastError() const { return lastError_; }
    // What keeps this computer from browsing the network: here, the discovery daemon (Avahi) is not
    // running or cannot be reached. Clears itself once the daemon answers again.
    bool isLocalNetworkDenied() const { return daemonMissing_; }

    void start();
    void stop();
    void restart();

    // Letters, digits and single hyphens: "Studio’s Mac mini (2)" -> "Studios-Mac-mini-2".
    static QString dnsSafeName(const QString &name);
    // The order of the published list: SFTP servers first, then by name without regard to case.
    static void sortServers(QList<DiscoveredServer> &servers);

signals:
    void serversChanged();
    void isScanningChanged();
    void lastErrorChanged();
    void isLocalNetworkDeniedChanged();

private:
    void startBrowses();
    void stopBrowses();
    void daemonMissing(const QString &type, const QString &description);
    void daemonBack();
    void retryBrowsing();
    void retryResolution(const QString &name);
    void merge(const QStringList &names, const QString &type);
    void browseFailed(const QString &type, const QString &description);
    void publish();
    void resolvePending();
    void applyResolution(const QString &name, const Resolution &result);
    void probe(const QString &name);
    void setScanning(bool scanning);

    ServiceBrowser &browser_;
    std::shared_ptr<PortProbe> probe_;
    std::shared_ptr<ServiceResolver> resolver_;

    QList<DiscoveredServer> servers_;
    bool isScanning_ = false;
    std::optional<QString> lastError_;

    std::vector<std::unique_ptr<ServiceBrowse>> browses_;
    QHash<QString, DiscoveredServer> byID_;
    QHash<QString, QSet<QString>> seen_;
    QHash<QString, QString> resolveType_;
    QSet<QString> resolving_;
    QSet<QString> probing_;

    bool daemonMissing_ = false;
    // The absent daemon was logged; logged again only after it came back.
    bool daemonMissingLogged_ = false;
    std::chrono::milliseconds retryDelay_ = firstRetryDelay;
    QTimer *retry_ = nullptr;
    QHash<QString, int> resolveAttempts_;
};

} // namespace TrevantaKit
