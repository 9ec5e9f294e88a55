#pragma once

#include "SSH/SSHStation.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

class CancelFlag;

// A server busy with many logins at once (sshd's MaxStartups) closes new connections before they
// log in. Such a connection did nothing on the server, so it is tried again after a short random
// pause, a bounded number of times and within the caller's own time limit. Nothing that failed at or
// after authentication is ever tried again.
namespace PreLoginRetry {

struct Policy {
    // Tries in all, the first one included.
    int attempts = 8;
    // The pause before the first retry is drawn from half to one and a half times this; each later
    // one from twice the previous base, up to `longestPauseSeconds`.
    double firstPauseSeconds = 0.5;
    double longestPauseSeconds = 4;
};

// Whether ssh's error text (also as rsync passes it on) holds ssh's own line, at the start of a line
// and alone on it, saying the server closed or reset the connection before the protocol's
// identification, or did not answer it in time: the server has not seen a login yet. A refused key, a
// changed host key or any later failure never reads as one, even beside such a line.
bool isDroppedBeforeLogin(int status, const QString &errorText);

// One try: given the time left of the caller's limit (none without one), runs ssh or rsync once.
using Attempt = std::function<SSHStation::RunResult(std::optional<double> secondsLeft)>;

// Runs the attempt until it ends other than by a drop before login, the tries are used up, the time
// limit leaves no room for a pause and another try, or the flag is set. `onFirstRetry` is called once,
// before the first pause. Returns the last try's outcome.
SSHStation::RunResult run(const Attempt &attempt, std::optional<double> timeLimitSeconds,
                          const CancelFlag *cancel, const std::function<void()> &onFirstRetry,
                          const Policy &policy = {});

// The same for a connection of the SSH library (the SFTP sessions, the one that sets file modes):
// whether its failure is the library's word for a socket the server closed or reset during the
// connect step, before any host key was looked at or any password sent ("Socket error: Connection
// reset by peer", "Socket error: disconnected"). Only the transfer kit's connection failures and this
// module's own errors are read; a failed login, a host key that differs or one not confirmed never
// reads as one.
bool isLibraryDropBeforeLogin(const std::exception_ptr &failure);

// Runs `connect` (one connection of the SSH library, throwing on failure) until it works, fails other
// than by a drop before login, the tries are used up or the flag is set; rethrows the last failure.
// Each try keeps its own time limit. `onFirstRetry` as above.
void runConnection(const std::function<void()> &connect, const CancelFlag *cancel,
                   const std::function<void()> &onFirstRetry, const Policy &policy = {});

// The `onFirstRetry` that says, once however often it is called, that the station named closed a
// connection before login; one per operation (a pairing, a station's link), safe from any thread.
std::function<void()> noteOnce(const QString &category, const QString &stationName);

} // namespace PreLoginRetry
