#pragma once

#include "Settings/SSHTarget.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CancelFlag;

// Runs /usr/bin/ssh and /usr/bin/rsync for folders on other computers with the program's own master
// key: the fixed ssh options, a runner that hands output lines to a handler and ends the child on a
// stop or a time limit, the login check and the rsync pull of a list of files.
namespace SSHStation {

// How a login check ended; `message` is the text the windows and run summaries show.
class LoginResult {
public:
    enum class Kind { unreachable, other, ok, keyNotAccepted, hostKeyChanged };

    static LoginResult unreachable(const QString &reason) { return LoginResult(Kind::unreachable, reason); }
    static LoginResult other(const QString &text) { return LoginResult(Kind::other, text); }
    static LoginResult ok() { return LoginResult(Kind::ok, {}); }
    static LoginResult keyNotAccepted() { return LoginResult(Kind::keyNotAccepted, {}); }
    static LoginResult hostKeyChanged() { return LoginResult(Kind::hostKeyChanged, {}); }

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
};

struct RsyncResult {
    int status = -1;
    QString error;
};

using LineHandler = std::function<void(const QString &)>;

// How ssh treats a host key it has no record of. A run records a new station's key (its sheet has
// normally done so on a "Trust"); a sheet's check never lets ssh record one a person has not
// confirmed: it fails, and the sheet asks.
enum class HostKeys { acceptNew, recordedOnly };

// Where a login goes: the address of the target's name that took a connection, or why none did.
struct Destination {
    QString address;
    QString failure;
    bool reached() const { return !address.isEmpty(); }
};

// "-i" and the key, the fixed "-o" options (the known-hosts file quoted for ssh, so that a path with
// blanks stays one path) and, with a port, "-p" and the port. Every ssh this program starts uses these.
QStringList sshOptions(const QString &keyPath, const QString &knownHostsPath, std::optional<qint64> port,
                       HostKeys hostKeys = HostKeys::acceptNew);
// The options with the master key and the program's own known-hosts file.
QStringList sshOptions(std::optional<qint64> port, HostKeys hostKeys = HostKeys::acceptNew);
// The host key belongs to the stored name, not to the address ssh connects to: "HostKeyAlias" with
// the name as the SFTP library records it, and no second record under the address.
QStringList hostKeyOptions(const QString &name, std::optional<qint64> port);
// Resolves the target's name now and tries each of its addresses in turn within the time limit.
Destination reach(const SSHTarget &target, double timeLimitSeconds);
// "user@address" for ssh.
QString loginAt(const SSHTarget &target, const QString &address);

// Runs a child to its end on the calling thread. Standard input is the bytes, or the null device
// without them; the handler gets every output line (a carriage return ends a line too). A set stop
// flag or a passed time limit ends the child; what it wrote is still returned. A child that cannot
// start gives status -1 and the reason as its error text. Never throws.
RunResult run(const QString &executable, const QStringList &arguments, std::optional<double> timeoutSeconds,
              const CancelFlag *cancel, const LineHandler &onLine,
              const std::optional<QByteArray> &input = std::nullopt);

// Logs in with the master key and runs a marker command; at most about 20 seconds. A host or user
// that is not a plain name is refused before anything starts.
// The name is resolved and each address tried; the host key is checked under the name.
LoginResult check(const SSHTarget &target, HostKeys hostKeys = HostKeys::acceptNew);
// What a finished login (ssh running the marker command) says.
LoginResult loginResultOf(const RunResult &result);
// Whether a source's failure is the refusal of a changed host key (the login check's text).
bool isHostKeyRefusal(const QString &failure);
// The time limit of a login check, in seconds.
double loginTimeLimit();
// What ssh's error text says of a failed login: the host key changed, the key was refused or the
// station was not reached; nothing for any other failure.
std::optional<LoginResult> classifyFailure(const QString &errorText);

// Pulls the files that the list names (NUL-separated, each relative to the target's folder) into the
// local folder, keeping their dates. No time limit of its own: rsync ends a transfer that stalls for
// 60 seconds.
// The extra ssh options follow the fixed ones (a run's shared connection).
RsyncResult rsync(const SSHTarget &target, const QString &fileList, const QString &destinationFolder,
                  const CancelFlag *cancel, const LineHandler &onLine,
                  const QStringList &extraSSHOptions = {});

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
