#pragma once

#include "SSH/SSHControlMaster.h"
#include "Settings/SSHTarget.h"

#include <QString>
#include <QStringList>

#include <condition_variable>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class CancelFlag;

namespace TrevantaKit {
class StationReach;
}

// The one ssh connection of one send to the Backup Station: an OpenSSH master connection that logs in
// once, with the link's own options (its key, its record of host keys, strict host key checking under
// the name the key was recorded for), its socket in a 0700 folder of our own. Every step of the send
// (ping, listings, rsync, contents, check-in) is a session of it, for which the Backup Station runs the
// forced command as for a login of its own. Once the master is gone (it could not log in, or its
// connection died) the steps log in by themselves with the same options, as they would without it:
// the step under way when it died fails as a lost connection does. A master that still takes
// connections but answers none (its process stopped or stuck) would hold every step until that step's
// own limit: while it is logged in, a watch asks it a question of its own every few seconds, and once
// it does not answer in time the connection is dead, the step under way is ended and the steps after it
// end at once in those words rather than each waiting out its limit in turn. A connection whose far end
// went silent is the master's own to see, by ssh's keep-alives.
// Ended with end() or when the last of the link's copies goes. Steps may ask for its options from
// several threads at once.
class SendConnection {
public:
    // `onFirstRetry` is told once when a Backup Station busy with other logins closes the master's
    // connection before login and it is tried again (PreLoginRetry).
    SendConnection(SSHTarget target, QStringList sshOptions, QString knownHostsPath,
                   std::shared_ptr<TrevantaKit::StationReach> reach, std::function<void()> onFirstRetry);
    ~SendConnection();
    SendConnection(const SendConnection &) = delete;
    SendConnection &operator=(const SendConnection &) = delete;

    // Starts the master and waits for its login, once for the connection's life; later calls return at
    // once. Whatever keeps it from logging in is left for the first step to meet on its own. The
    // thread that opens it ends it.
    void open(const CancelFlag *cancel);
    // The ssh options that send a step through the master while it answers; none otherwise.
    QStringList stepOptions();
    // Ends the master and removes its folder; the steps after it log in by themselves. On the thread
    // that opened it.
    void end();

    // Asked by a step that has waited out its own limit through the master: the watch's verdict on
    // whether the master still answers. The watch is asked to put its question now, and its answer to a
    // question put no earlier than this call decides; a question under way when the master froze ends in
    // the watch finding the connection dead. Waits at most `verdictSeconds`, and says the master answers
    // when no verdict came by then, or when there is no master to ask: steps log in by themselves.
    bool answersWhenAsked();
    // Why every step after now ends at once: the words of the step that found the connection dead.
    std::optional<QString> deadWords();

    // How often the watch asks the master, and how long the master has to answer.
    static constexpr double watchEverySeconds = 4;
    static constexpr double answerSeconds = 8;
    // The question under way, and one put afresh after it, each with room to start on a busy machine.
    static constexpr double verdictSeconds = 2 * (answerSeconds + 4);

private:
    // Asks the master every few seconds until it does not answer or the connection ends.
    void watch(QStringList checkArguments);
    void stopWatch();

    const SSHTarget target_;
    const QStringList sshOptions_;
    const QString knownHostsPath_;
    std::shared_ptr<TrevantaKit::StationReach> reach_;
    const std::function<void()> onFirstRetry_;
    std::mutex lock_;
    SSHControlMaster master_;
    bool opened_ = false;
    bool loggedIn_ = false;
    // The log has said that the master is gone.
    bool notedGone_ = false;
    std::optional<QString> dead_;
    std::thread watch_;
    std::mutex watchLock_;
    std::condition_variable watchWake_;
    // Told each time the watch has an answer, or has ended.
    std::condition_variable watchAnswered_;
    bool watchEnds_ = false;
    // The watch asks no more: the master has ended, or was found dead.
    bool watchOver_ = false;
    // A step wants the master asked now rather than at the next turn.
    bool askNow_ = false;
    // How many questions the watch has put, and the number of the last one the master answered.
    quint64 questionsPut_ = 0;
    quint64 lastAnswered_ = 0;
    std::shared_ptr<CancelFlag> watchCancel_;
};
