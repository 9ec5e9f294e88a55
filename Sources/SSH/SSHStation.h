#pragma once

#include "Settings/SSHTarget.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CancelFlag;

namespace TrevantaKit {
class StationReach;
namespace KnownHostsFile {
struct Lookup;
}
} // namespace TrevantaKit

// Runs /usr/bin/ssh and /usr/bin/rsync for folders on other computers with the program's own master
// key: the fixed ssh options, a runner that hands output lines to a handler and ends the child on a
// stop or a time limit, the login check and the rsync pull of a list of files.
namespace SSHStation {

// How a login check ended; `message` is the text the windows and run summaries show.
class LoginResult {
public:
    enum class Kind { unreachable, other, ok, keyNotAccepted, hostKeyChanged, hostKeyRevoked };

    static LoginResult unreachable(const QString &reason) { return LoginResult(Kind::unreachable, reason); }
    static LoginResult other(const QString &text) { return LoginResult(Kind::other, text); }
    static LoginResult ok() { return LoginResult(Kind::ok, {}); }
    static LoginResult keyNotAccepted() { return LoginResult(Kind::keyNotAccepted, {}); }
    static LoginResult hostKeyChanged() { return LoginResult(Kind::hostKeyChanged, {}); }
    // The key the computer shows is one the record marks "@revoked": never trusted, and no sheet
    // replaces it.
    static LoginResult hostKeyRevoked() { return LoginResult(Kind::hostKeyRevoked, {}); }

    Kind kind() const { return kind_; }
    // The reason of `unreachable`, the text of `other`; empty for the rest.
    const QString &payload() const { return payload_; }
    QString message() const;

    friend bool operator==(const LoginResult &, const LoginResult &) = default;

private:
    LoginResult(Kind kind, QString payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    QString payload_;
};

struct RunResult {
    int status = -1;
    QString output;
    QString error;
    // Ended by its time limit.
    bool timedOut = false;
};

struct RsyncResult {
    int status = -1;
    QString error;
};

using LineHandler = std::function<void(const QString &)>;

// "-i" and the key, the fixed "-o" options (the known-hosts file quoted for ssh, so that a path with
// blanks stays one path) and, with a port, "-p" and the port. Every ssh this program starts uses these.
// ssh meets only a host key already on record and records none: a computer's key is recorded by its
// sheet (or the pairing) once a person has seen its fingerprint, and never by a run.
QStringList sshOptions(const QString &keyPath, const QString &knownHostsPath, std::optional<qint64> port);
// The options with the master key and the program's own known-hosts file.
QStringList sshOptions(std::optional<qint64> port);
// The host key belongs to the stored name, not to the address ssh connects to: "HostKeyAlias" with
// the name as the SFTP library records it, and no second record under the address.
QStringList hostKeyOptions(const QString &name, std::optional<qint64> port);
// Why no ssh or rsync may start with this known-hosts file: it exists but can't be read whole (a link,
// not a file, unreadable for this account, too large). OpenSSH would take such a file for one without
// any record, and accept-new would then take any key; nothing when the file can be used.
std::optional<QString> knownHostsProblem(const QString &knownHostsPath);
// What a source's login says when the record holds no host key for its computer (emptied, or only
// lines that trust no key of its own): nothing is fetched until its sheet shows the fingerprint again.
QString notOnRecordText(const SSHTarget &target, const QString &knownHostsPath);
// Why no login to the target may start with the program's record as it is now: it can't be read, or
// it holds nothing for the target's name (notOnRecordText); nothing otherwise. Where the name has only
// revoked keys, whether the computer shows one of them only ssh can tell: strict checking refuses
// either way, and says which.
std::optional<QString> recordRefusal(const SSHTarget &target,
                                     const TrevantaKit::KnownHostsFile::Lookup &record);
// "user@address" for ssh.
QString loginAt(const SSHTarget &target, const QString &address);

// The addresses of the target's station for one run (its port 22 when it has none).
std::shared_ptr<TrevantaKit::StationReach> reachOf(const QString &host, std::optional<qint64> port);
// What ssh gets, before the fixed options, to bound its connection to one address to the address's
// share of the step (ssh takes the first value it is given): nothing when the share is no shorter than
// the fixed ConnectTimeout.
QStringList connectOptions(std::chrono::milliseconds share);
// ssh's own line saying that its connection never reached the server ("ssh: connect to host <address>
// port <port>: <reason>"), also as rsync passes it on: the reason, or nothing. A server that accepted
// the connection and then closed it, or never spoke, did answer.
std::optional<QString> connectFailure(const RunResult &result);
// One ssh or rsync at one address: the options that bound its connection there, and what is left of the
// step's time limit (none without one).
using AtAddress = std::function<RunResult(const QString &address, const QStringList &connectOptions,
                                          std::optional<double> secondsLeft)>;
// Runs the step at each of the station's addresses in turn, the one that answered before in this send
// or run first, until one answers or the time limit is up; the address that answered is remembered for
// the steps after. Where a name's several addresses all failed, the result is status 255 with every
// address's reason, and `unreached` (when given) gets that text; a single address's ssh says why itself.
// With the stop flag set, no further address is tried.
RunResult runInTurn(TrevantaKit::StationReach &reach, std::optional<double> timeLimitSeconds,
                    const AtAddress &attempt, const CancelFlag *cancel = nullptr,
                    QString *unreached = nullptr);
// What a step that ran out of time says: "timed out after <limit> s".
QString timedOutText(double limitSeconds);

// Runs a child to its end on the calling thread. Standard input is the bytes, or the null device
// without them; the handler gets every output line (a carriage return ends a line too). A set stop
// flag or a passed time limit ends the child; what it wrote is still returned. A child that cannot
// start gives status -1 and the reason as its error text. Never throws.
RunResult run(const QString &executable, const QStringList &arguments, std::optional<double> timeoutSeconds,
              const CancelFlag *cancel, const LineHandler &onLine,
              const std::optional<QByteArray> &input = std::nullopt);

// Logs in with the master key and runs a marker command; at most about 20 seconds. A host or user
// that is not a plain name is refused before anything starts.
// The name is resolved and each address tried; the host key is checked under the name. A run's own
// addresses (`reach`) keep the one that answered for its later steps.
// A name with no key on record is refused before anything connects.
LoginResult check(const SSHTarget &target, const std::shared_ptr<TrevantaKit::StationReach> &reach = nullptr);
// What a finished login (ssh running the marker command) says.
LoginResult loginResultOf(const RunResult &result);
// The same for a login to the target, where ssh's refusal of a key it has no record of for the name
// (the record changed since it was read) reads as notOnRecordText.
LoginResult loginResultOf(const RunResult &result, const SSHTarget &target);
// ssh's words when strict checking meets a name with no key on record ("No ED25519 host key is known
// for … and you have requested strict checking.").
bool isUnrecordedKeyRefusal(const QString &errorText);
// Whether a source's failure is the refusal of a changed host key (the login check's text).
bool isHostKeyRefusal(const QString &failure);
// Whether a source's failure is a refusal of the station's host key, which holds until a person acts:
// a changed or revoked key, or none on record (notOnRecordText).
bool isRefusal(const QString &failure);
// The time limit of a login check, in seconds.
double loginTimeLimit();
// The longest one address of several is waited for while others wait (ssh's ConnectTimeout).
std::chrono::milliseconds addressWaitLimit();
// What ssh's error text says of a failed login: the host key changed, the key was refused or the
// station was not reached; nothing for any other failure.
std::optional<LoginResult> classifyFailure(const QString &errorText);

// Pulls the files that the list names (NUL-separated, each relative to the target's folder) into the
// local folder, keeping their dates. No time limit of its own: rsync ends a transfer that stalls for
// 60 seconds.
// The extra ssh options follow the fixed ones (a run's shared connection). A run's own addresses
// (`reach`) are used where given. With `keepReplacedIn`, a local file that a transfer replaces is moved
// there (at its path below the destination folder) instead of being overwritten. With `temporaryFolder`,
// rsync writes each file there (it must lie on the destination's disk) and renames it into place once
// whole.
RsyncResult rsync(const SSHTarget &target, const QString &fileList, const QString &destinationFolder,
                  const CancelFlag *cancel, const LineHandler &onLine,
                  const QStringList &extraSSHOptions = {},
                  const std::shared_ptr<TrevantaKit::StationReach> &reach = nullptr,
                  const QString &keepReplacedIn = QString(), const QString &temporaryFolder = QString());

// Compares the station files that the list names with their copies in the local folder by content,
// writing nothing on either side: rsync's dry run with checksums, over the same ssh, addresses, time
// limit and stop as the pull. The handler gets a line "<rsync's change summary> <name>" for each entry
// rsync looked at, the name relative to the folder as rsync prints it ("\\#ooo" for a byte it does
// not print as it is); a file whose summary begins ".f" holds the same bytes on both sides.
RsyncResult rsyncCompare(const SSHTarget &target, const QString &fileList, const QString &localFolder,
                         const CancelFlag *cancel, const LineHandler &onLine,
                         const QStringList &extraSSHOptions = {},
                         const std::shared_ptr<TrevantaKit::StationReach> &reach = nullptr);

// user@host:folder/ ("[…]" around an IPv6 address, which rsync would otherwise split at its colons),
// with the address in place of the stored name where one is given.
QString rsyncSource(const SSHTarget &target, const QString &address = QString());
// One entry of rsync's "-e" text: left bare when it holds only letters, digits and "-_./=:@", else in
// single quotes with each single quote doubled (rsync's own splitting rule).
QString quoteForRsync(const QString &entry);
// The "-e" text: /usr/bin/ssh and the option words, each quoted.
QString sshCommandText(const QStringList &options);
// The "-e" text with the master key's options.
QString sshCommandText(std::optional<qint64> port);

} // namespace SSHStation
