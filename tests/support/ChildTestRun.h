#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Runs the current test again in a child of this test binary where the computer looks different, and
// takes the child's verdict for the test's. Each function returns true when it handed the test to a
// child (the caller then returns at once), false when this process is to run the test itself.
namespace ChildTestRun {

// Root reads and writes a file of any mode. Where the tests run as root, the child's capability
// bounding set lacks root's override of file permissions, so that a file's mode and owner count for
// the program and for every ssh and rsync it starts.
bool ranWithoutFileOverride();

// Why no child with a private /etc/ssh can be made here (the tests do not run as root), or nothing.
std::optional<QString> privateSystemSSHUnavailable();
// The child runs in a mount namespace of its own in which /etc/ssh is a private copy of the
// computer's, so that a test can put a system-wide known_hosts there without touching the real one.
bool ranWithPrivateSystemSSH();
// This process sees the private copy (never the computer's own /etc/ssh).
bool inPrivateSystemSSH();
// Writes the system-wide known_hosts of the private copy; false (writing nothing) anywhere else.
bool writeSystemKnownHosts(const QByteArray &content);
// The child runs in a mount namespace of its own in which the account's home folder (the one the
// password database names, which libraries read instead of HOME) is an empty private folder, so that
// a test can put a ~/.ssh/known_hosts there without touching the real one. Check
// privateSystemSSHUnavailable() first: it asks for the same.
bool ranWithPrivateAccountHome();
// This process sees the private folder as the account's home (never the real one).
bool inPrivateAccountHome();
// The account's home folder as the password database names it.
QString accountHome();
// The known_hosts lines of a server's public host keys (the files "<folder>/ssh_host_*_key.pub")
// under the name given.
QByteArray knownHostsLines(const QString &name, const QString &serverFolder);

} // namespace ChildTestRun
