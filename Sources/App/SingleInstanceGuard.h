#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class InstancePresence;
class QLocalServer;
class QLocalSocket;
class QTimer;

// Only one copy of the application runs for a user at a time. The first copy holds the lock of its
// settings (InstancePresence), which alone says whether a copy runs, and listens on a local socket in
// the user's private runtime folder (with a lock file there for the socket); a later copy hands its
// request over that socket (a "kestrune://run…" URL, or "activate" for a plain start) and ends, and
// ends as well when it cannot reach the running copy. The running copy accepts nothing else and only
// from the same user; it answers with the facts the later copy logs about it.
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    static inline const QString activateRequest = QStringLiteral("activate");
    static constexpr qsizetype maximumRequestBytes = 4096;
    static constexpr int answerTimeoutMs = 5000;
    // How long a later copy waits for a first copy that holds the lock but does not listen yet.
    static constexpr int connectTimeoutMs = 10000;
    // Later copies served at once; more are closed at once, so that a flood of connections cannot use
    // up this copy's file descriptors.
    static constexpr int maximumConnections = 16;
    // How often the running copy checks that it still listens, and starts again when it does not.
    static constexpr int relistenIntervalMs = 1000;

    enum class Claim {
        // No other copy runs: this one holds the lock (and listens once listen() is called, when
        // it has a private runtime folder).
        first,
        // The running copy took the request.
        handedOver,
        // The running copy refused the request.
        refused,
        // Another copy holds the lock but could not be reached.
        unreachable,
        // Another copy holds the lock and has said it is ending, with a call still waiting on a disk
        // that does not answer.
        ending,
        // Whether another copy runs cannot be told (the settings' lock cannot be used safely);
        // nothing was claimed, and this copy must not run.
        failed,
    };

    // What a later copy learned about the running one.
    struct Other {
        qint64 pid = 0;
        std::optional<QDateTime> launchDate;
        QString activationPolicy = QStringLiteral("unknown");
        bool isHidden = false;
        bool isFinishedLaunching = false;
        bool isActive = false;
        bool ownsMenuBar = false;
        std::optional<QString> bundlePath;
    };

    // An empty folder means the user's runtime folder.
    explicit SingleInstanceGuard(QString runtimeFolder = {}, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    // $XDG_RUNTIME_DIR when it is an absolute folder of ours that only we can enter, else
    // /run/user/<uid> when it is such a folder, else a folder "kestrune-<uid>" in the temporary
    // folder, made and checked the same way; empty when none is safe.
    static QString userRuntimeFolder();
    // Makes the folder (mode 0700) if missing and checks it: a real folder, owned by us, closed to
    // everyone else. False otherwise.
    static bool preparePrivateFolder(const QString &path);
    // Requests the running copy accepts: "activate" and kestrune://run URLs.
    static bool isAcceptedRequest(const QString &text);

    // Takes the first place or hands the request to the copy that has it. `log` receives the
    // diagnostic lines. Needs no application object, so that a copy started without a display can
    // still hand its URL over.
    Claim claim(const QString &request, const std::function<void(const QString &)> &log);
    // After a first claim, with the application object made: listens for later copies. A socket left
    // by an ended copy is replaced. Whenever listening fails or stops (a failed accept closes the
    // server), it is logged and started again, at first right here and then every second.
    bool listen(const std::function<void(const QString &)> &log);
    // The last thing claim() had to say: after a claim that did not make this copy the first, why.
    const QString &problem() const { return problem_; }
    // After a claim that reached the running copy: what it said about itself.
    const std::optional<Other> &other() const { return other_; }

    QString socketPath() const;
    QString lockPath() const;
    bool isListening() const;

    // This copy is ending while a call of its own still waits on a disk that does not answer: it
    // listens no more, and a later copy is told so instead of waiting for an answer.
    void noteEnding();

    // The facts this copy gives a later one (the pid and the launch date are filled in here).
    void setFacts(std::function<QJsonObject()> facts) { facts_ = std::move(facts); }

    // The log lines of a duplicate launch, as a later copy writes them.
    static QStringList duplicateLines(qint64 ownPid, const Other &other);

signals:
    // The running copy received a run URL from a later copy.
    void urlReceived(const QString &url);
    // A later copy was started plainly.
    void activateReceived();

private:
    Claim handOver(const QString &request, const std::function<void(const QString &)> &say,
                   bool runsForTheseSettings);
    bool startListening();
    void checkListening();
    void acceptConnection();
    void answer(QLocalSocket *socket);

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<InstancePresence> presence_;
    std::unique_ptr<QLocalServer> server_;
    std::unique_ptr<QTimer> watch_;
    std::function<void(const QString &)> log_;
    // Whether the last failure to listen was logged, so a listener that stays down is logged once.
    bool down_ = false;
    int served_ = 0;
    std::function<QJsonObject()> facts_;
    std::optional<Other> other_;
    QString problem_;
    QDateTime launched_;
};
