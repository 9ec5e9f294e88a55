/*
 * Keeps one ssh master that open() starts and logs in at most once, and whose client options
 * stepOptions() hands out while it runs. After a login, a thread in watch() keeps putting a check
 * to the master; a check that times out fills dead_, which answersWhenAsked() and deadWords() then
 * report. lock_ covers the login state, master_ and dead_, while watchLock_ covers the question
 * numbers and the watch's flags. Where both are held, watchLock_ is taken first.
 */
#include "RemoteStation/SendConnection.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "SSH/PreLoginRetry.h"

#include "Copy/CancelFlag.h"

#include <chrono>

namespace {

const QString kSendConnectionCategory = QStringLiteral("send");
const QString kMasterCheckSSH = QStringLiteral("/usr/bin/ssh");

} // namespace

SendConnection::SendConnection(SSHTarget target, QStringList sshOptions, QString knownHostsPath,
                               std::shared_ptr<TrevantaKit::StationReach> reach,
                               std::function<void()> onFirstRetry)
    : target_(std::move(target)), sshOptions_(std::move(sshOptions)),
      knownHostsPath_(std::move(knownHostsPath)), reach_(std::move(reach)),
      onFirstRetry_(std::move(onFirstRetry)) {}

SendConnection::~SendConnection() {
    // Harmless after an earlier end(). Without it a running watch_ would still be joinable when
    // destroyed, which terminates the process.
    end();
}

void SendConnection::open(const CancelFlag *cancel) {
    std::lock_guard guard(lock_);
    if (opened_)
        return;
    // Set before the attempt, so a failed login counts as the one opening too. lock_ stays held
    // through the retries, so stepOptions() called meanwhile waits for the outcome.
    opened_ = true;
    // Holds the message reported when the first start fails, before any check has replaced it.
    SSHStation::LoginResult login =
        SSHStation::LoginResult::other(QStringLiteral("ssh could not be started"));
    PreLoginRetry::run(
        [&](std::optional<double>) {
            if (!master_.start(target_, sshOptions_, knownHostsPath_, reach_))
                return SSHStation::RunResult{-1, QString(), login.message()};
            login = master_.check(cancel);
            if (login.kind() == SSHStation::LoginResult::Kind::ok)
                return SSHStation::RunResult{0, QString(), QString()};
            return master_.lastEnded().value_or(SSHStation::RunResult{-1, QString(), login.message()});
        },
        std::nullopt, cancel, onFirstRetry_);
    // Judged by what the last check left in login; the value the retry returns is not used.
    loggedIn_ = login.kind() == SSHStation::LoginResult::Kind::ok;
    if (loggedIn_) {
        // Built here and passed by value, so the watch thread never touches master_, which lock_
        // guards.
        QStringList checkArguments = master_.clientOptions() + sshOptions_;
        checkArguments << QStringLiteral("-O") << QStringLiteral("check")
                       << target_.user + QLatin1Char('@') + target_.host;
        watchCancel_ = std::make_shared<CancelFlag>();
        watch_ = std::thread([this, checkArguments] { watch(checkArguments); });
    } else {
        // The step that follows logs in by itself and says why in its own words.
        master_.end();
        Log::shared().debug(kSendConnectionCategory, LogEscape::escaped(target_.displayName) +
                                                         QStringLiteral(": no shared ssh connection (") +
                                                         LogEscape::escaped(login.message()) +
                                                         QStringLiteral("); each step logs in by itself"));
    }
}

QStringList SendConnection::stepOptions() {
    std::lock_guard guard(lock_);
    if (!loggedIn_)
        return {};
    // loggedIn_ only says that the login once worked, so the master is looked at afresh for each
    // step.
    if (master_.isRunning())
        return master_.clientOptions();
    // Ended by end(), on the thread that started it.
    loggedIn_ = false;
    if (!notedGone_) {
        notedGone_ = true;
        Log::shared().info(kSendConnectionCategory,
                           LogEscape::escaped(target_.displayName) +
                               QStringLiteral(": the shared ssh connection has ended; the steps after it "
                                              "log in by themselves with the same options"));
    }
    return {};
}

bool SendConnection::answersWhenAsked() {
    {
        std::lock_guard guard(lock_);
        if (dead_)
            return false;
        if (!loggedIn_ || !master_.isRunning())
            return true;
    }
    std::unique_lock wait(watchLock_);
    // A question put before now may have been answered before the master froze.
    const quint64 asked = questionsPut_;
    askNow_ = true;
    watchWake_.notify_all();
    const bool told = watchAnswered_.wait_for(wait, std::chrono::duration<double>(verdictSeconds), [&] {
        return watchEnds_ || watchOver_ || lastAnswered_ > asked;
    });
    if (!told)
        Log::shared().debug(
            kSendConnectionCategory,
            LogEscape::escaped(target_.displayName) +
                QStringLiteral(": the watch of the shared ssh connection gave no verdict in ") +
                QString::number(verdictSeconds) + QStringLiteral(" s"));
    std::lock_guard guard(lock_);
    // A watch that ended because the master had gone leaves dead_ empty, so this returns true then
    // as well.
    return !dead_;
}

std::optional<QString> SendConnection::deadWords() {
    std::lock_guard guard(lock_);
    return dead_;
}

void SendConnection::watch(QStringList checkArguments) {
    std::unique_lock wait(watchLock_);
    // Whatever ends the watch tells a step that waits for its verdict.
    const auto over = [this] {
        watchOver_ = true;
        watchAnswered_.notify_all();
    };
    for (;;) {
        // True with watchEnds_ set ends the watch; true through askNow_ alone, or false after the
        // full pause, goes on to the next question.
        if (watchWake_.wait_for(wait, std::chrono::duration<double>(watchEverySeconds),
                                [this] { return watchEnds_ || askNow_; }) &&
            watchEnds_)
            return over();
        askNow_ = false;
        const quint64 question = ++questionsPut_;
        // Released while ssh runs, so that stopWatch() can set its flag and cancel the check, and
        // a step can ask for a new question. watchEnds_ may therefore have changed once the lock
        // is back.
        wait.unlock();
        // The master answers this itself, without the Backup Station.
        const SSHStation::RunResult checked =
            SSHStation::run(kMasterCheckSSH, checkArguments, answerSeconds, watchCancel_.get(), {});
        wait.lock();
        if (watchEnds_)
            return over();
        if (checked.status == 0 && !checked.timedOut) {
            lastAnswered_ = question;
            watchAnswered_.notify_all();
            continue;
        }
        // A master that has ended answers at once that it is not there: the step under way meets that as
        // a lost connection, and the steps after it log in by themselves. It never comes back.
        if (!checked.timedOut)
            return over();
        // dead_ is filled before over() wakes the waiting step, which then finds the verdict
        // already there.
        std::lock_guard guard(lock_);
        if (!dead_) {
            dead_ = RemoteStationTexts::connectionSilentText(target_.displayName, answerSeconds);
            Log::shared().error(kSendConnectionCategory,
                                LogEscape::escaped(target_.displayName) +
                                    QStringLiteral(": the shared ssh connection no longer answers (") +
                                    SSHStation::timedOutText(answerSeconds) +
                                    QStringLiteral("); the rest of this send ends at once"));
        }
        return over();
    }
}

void SendConnection::stopWatch() {
    {
        std::lock_guard guard(watchLock_);
        // Changed under watchLock_, so the watch can't miss it between testing its condition and
        // going to sleep.
        watchEnds_ = true;
        if (watchCancel_)
            watchCancel_->cancel();
    }
    watchWake_.notify_all();
    watchAnswered_.notify_all();
    if (watch_.joinable())
        watch_.join();
}

void SendConnection::end() {
    // Before the lock: the watch takes it to say the connection is dead.
    stopWatch();
    std::lock_guard guard(lock_);
    // Cleared so that stepOptions() returns no options from now on and doesn't log this ending as
    // a lost connection. opened_ and dead_ stay as they are: a later open() starts nothing, and a
    // verdict already given stands.
    loggedIn_ = false;
    master_.end();
}
