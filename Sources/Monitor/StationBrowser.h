#pragma once

#include "Platform/FoundService.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class PortProbe;
class ServiceBrowse;
class ServiceBrowser;
class ServiceResolver;

// The file-sharing computers ("_smb._tcp" in "local.") now on the network, with a bounded record of
// their comings and goings, and the owner's hooks for both. Beside the browse: the reachability
// knock of the station behind a share URL and the station name in a share URL. Main thread only,
// except for the two static functions.
class StationBrowser : public QObject {
    Q_OBJECT
public:
    struct Event {
        QUuid id;
        QDateTime date;
        QString name;
        bool appeared = false;
    };

    struct Knock {
        enum class Kind { noAnswer, couldNotAsk, answered };
        Kind kind = Kind::noAnswer;
        QString text;

        static Knock answered() { return {Kind::answered, {}}; }
        static Knock noAnswer(const QString &why) { return {Kind::noAnswer, why}; }
        static Knock couldNotAsk(const QString &why) { return {Kind::couldNotAsk, why}; }
        friend bool operator==(const Knock &, const Knock &) = default;
        // What the diagnostics say of a knock that took `ms` milliseconds.
        QString timedText(qint64 ms) const;
    };

    static constexpr int eventLimit = 200;
    // After the discovery daemon went away (a restart, an upgrade), browsing starts again after these
    // waits, doubling from the first up to the longest, until the daemon answers.
    static constexpr std::chrono::milliseconds firstRetryDelay{1000};
    static constexpr std::chrono::milliseconds longestRetryDelay{60000};

    // Without a browser the browse never starts (the lists stay empty and isReady false).
    explicit StationBrowser(std::shared_ptr<ServiceBrowser> browser = nullptr,
                            std::shared_ptr<Clock> clock = nullptr, QObject *parent = nullptr);
    ~StationBrowser() override;

    // Starts the browse once; a start after a failure starts a new one. A browse that failed for
    // want of the discovery daemon is started again by itself.
    void start();

    // Lower-cased names of the stations now announced.
    const QSet<QString> &listed() const { return listed_; }
    bool isReady() const { return isReady_; }
    // Lower-cased name -> the name as announced.
    const QHash<QString, QString> &displayNames() const { return displayNames_; }
    // " — it may now be called “<name>”; choose it again" when a station listed now carries the share's
    // station name with a suffix in parentheses; else empty.
    QString renameHint(const QString &shareURL) const;
    const QHash<QString, QDateTime> &firstSeen() const { return firstSeen_; }
    // Newest first, at most eventLimit.
    const QList<Event> &events() const { return events_; }
    bool isBrowsing() const { return browse_ != nullptr; }
    // Why the list is not ready yet, as a person reads it: the discovery daemon missing, the
    // browse's own failure, or still waiting for the first answer.
    QString notBrowsingReason() const;

    // Called with a station's lower-cased name; set before start().
    void setOnAppear(std::function<void(const QString &)> hook) { onAppear_ = std::move(hook); }
    void setOnDisappear(std::function<void(const QString &)> hook) { onDisappear_ = std::move(hook); }

    // The browse's full current list.
    void resultsChanged(const QList<FoundService> &services);
    // The browse stopped for good; the lists keep their last contents.
    void browseFailed(const QString &description);

    // Whether the station behind the share URL accepts a TCP connection within the time limit: the
    // announced service itself for a service-name host (resolved first), else the host on the URL's
    // port or 445. Blocks its (worker) thread for at most about the time limit.
    static Knock knock(const QString &shareURL, double timeout, PortProbe &probe, ServiceResolver &resolver);
    // The station name in a share URL whose host is a service name ("Studio._smb._tcp.local"
    // gives "studio"); absent for plain host names, addresses and URLs without a readable host.
    static std::optional<QString> stationName(const QString &shareURL);

signals:
    void listedChanged();
    void isReadyChanged();
    void displayNamesChanged();
    void firstSeenChanged();
    void eventsChanged();
    void notBrowsingReasonChanged();

private:
    std::shared_ptr<ServiceBrowser> browser_;
    std::shared_ptr<Clock> clock_;
    std::unique_ptr<ServiceBrowse> browse_;
    QTimer *retry_ = nullptr;
    std::chrono::milliseconds retryDelay_ = firstRetryDelay;
    // The daemon's absence was logged; logged again only after it answered.
    bool daemonGoneLogged_ = false;
    QSet<QString> listed_;
    bool isReady_ = false;
    QString failure_;
    std::function<void(const QString &)> onAppear_;
    std::function<void(const QString &)> onDisappear_;
    QHash<QString, QString> displayNames_;
    QHash<QString, QDateTime> firstSeen_;
    QList<Event> events_;
};
