#include "SSH/PreLoginRetry.h"

#include "Copy/CancelFlag.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "SSH/SSHError.h"
#include "TrevantaKit/TransferError.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A try needs at least this long to be worth starting once the time limit is close.
constexpr double kShortestTrySeconds = 2;
// Pauses wake this often to see the stop flag.
constexpr std::chrono::milliseconds kPauseStep{50};

// ssh's own lines for a connection the server ended during the identification exchange (OpenSSH 8
// and later, and before that), or that it did not answer in time. ssh writes each at the start of a
// line and alone on it; the same words inside another line (a path in rsync's complaint, a server's
// text) are someone else's. A server that answered with something that is no identification ("banner
// line contains invalid characters") did answer, so that is no drop either. Lines end at line feeds
// only (carriage returns are taken out first), whatever the regular-expression library was built with.
const QRegularExpression kDroppedLine(
    QStringLiteral(
        "(*LF)^(?:(?:kex|ssh)_exchange_identification: (?:read: Connection reset by peer|Connection "
        "closed by remote host|Connection timed out during banner exchange)|Connection timed out "
        "during banner exchange)$"),
    QRegularExpression::MultilineOption);
// Words of a failure that is about the login itself: wherever they stand, they win over a drop.
const char *const kLoginMarkers[] = {"permission denied", "host key verification failed",
                                     "remote host identification has changed", "authenticated"};

// Sleeps for the pause unless the flag is set first; false when it was.
bool pause(double seconds, const CancelFlag *cancel) {
    QElapsedTimer timer;
    timer.start();
    const qint64 total = qint64(seconds * 1000.0);
    // Bounded by the pause's own length, whatever the clock does.
    for (qint64 step = 0; step <= total / kPauseStep.count() + 1; ++step) {
        if (cancel && cancel->isCancelled())
            return false;
        const qint64 left = total - timer.elapsed();
        if (left <= 0)
            return true;
        std::this_thread::sleep_for(std::min(kPauseStep, std::chrono::milliseconds(left)));
    }
    return !(cancel && cancel->isCancelled());
}

} // namespace

bool PreLoginRetry::isDroppedBeforeLogin(int status, const QString &errorText) {
    // ssh ends such a connection with 255; rsync reports its lost ssh as a protocol error (12) or
    // passes ssh's 255 on.
    if (status != 255 && status != 12)
        return false;
    const QString lower = errorText.toLower();
    for (const char *marker : kLoginMarkers) {
        if (lower.contains(QLatin1String(marker)))
            return false;
    }
    QString lines = errorText;
    lines.remove(QLatin1Char('\r'));
    return kDroppedLine.match(lines).hasMatch();
}

namespace {

SSHStation::RunResult runWith(const PreLoginRetry::Attempt &attempt,
                              const std::function<bool(const SSHStation::RunResult &)> &dropped,
                              std::optional<double> timeLimitSeconds, const CancelFlag *cancel,
                              const std::function<void()> &onFirstRetry,
                              const PreLoginRetry::Policy &policy) {
    QElapsedTimer clock;
    clock.start();
    const auto secondsLeft = [&]() -> std::optional<double> {
        if (!timeLimitSeconds)
            return std::nullopt;
        return *timeLimitSeconds - double(clock.elapsed()) / 1000.0;
    };
    double base = policy.firstPauseSeconds;
    SSHStation::RunResult result;
    for (int tried = 1;; ++tried) {
        result = attempt(secondsLeft());
        if (tried >= policy.attempts || !dropped(result))
            return result;
        if (cancel && cancel->isCancelled())
            return result;
        const double wait = base * (0.5 + QRandomGenerator::global()->generateDouble());
        if (const auto left = secondsLeft(); left && *left < wait + kShortestTrySeconds)
            return result;
        if (tried == 1 && onFirstRetry)
            onFirstRetry();
        if (!pause(wait, cancel))
            return result;
        base = std::min(base * 2, policy.longestPauseSeconds);
    }
}

// libssh's words for the socket's end, as its connect step reports them.
bool isLibraryDropText(const QString &text) {
    return text == QLatin1String("Socket error: Connection reset by peer") ||
           text == QLatin1String("Socket error: disconnected");
}

} // namespace

SSHStation::RunResult PreLoginRetry::run(const Attempt &attempt, std::optional<double> timeLimitSeconds,
                                         const CancelFlag *cancel, const std::function<void()> &onFirstRetry,
                                         const Policy &policy) {
    return runWith(
        attempt,
        [](const SSHStation::RunResult &result) { return isDroppedBeforeLogin(result.status, result.error); },
        timeLimitSeconds, cancel, onFirstRetry, policy);
}

bool PreLoginRetry::isLibraryDropBeforeLogin(const std::exception_ptr &failure) {
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const TrevantaKit::TransferError &error) {
        return error.errorCase() == TrevantaKit::TransferError::Case::connectionFailed &&
               isLibraryDropText(error.text());
    } catch (const SSHError &error) {
        return isLibraryDropText(error.errorDescription());
    } catch (...) {
        return false;
    }
}

void PreLoginRetry::runConnection(const std::function<void()> &connect, const CancelFlag *cancel,
                                  const std::function<void()> &onFirstRetry, const Policy &policy) {
    std::exception_ptr failure;
    runWith(
        [&](std::optional<double>) {
            failure = nullptr;
            try {
                connect();
                return SSHStation::RunResult{0, QString(), QString()};
            } catch (...) {
                failure = std::current_exception();
                return SSHStation::RunResult{-1, QString(), QString()};
            }
        },
        [&](const SSHStation::RunResult &) { return isLibraryDropBeforeLogin(failure); }, std::nullopt,
        cancel, onFirstRetry, policy);
    if (failure)
        std::rethrow_exception(failure);
}

std::function<void()> PreLoginRetry::noteOnce(const QString &category, const QString &stationName) {
    auto said = std::make_shared<std::atomic<bool>>(false);
    return [said, category, stationName] {
        if (said->exchange(true))
            return;
        Log::shared().info(category,
                           LogEscape::esc(stationName) +
                               QStringLiteral(" closed the connection before login (it is busy with "
                                              "other logins) — trying again after a short pause"));
    };
}
