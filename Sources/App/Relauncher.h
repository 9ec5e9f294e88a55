#pragma once

#include <QString>
#include <QStringList>

// Starts this application again once the current process has ended. A constant shell script waits
// while the process is alive (checking every 0.2 s, for at most five minutes) and then runs the
// executable; the process id and the executable's path are its positional arguments, never part
// of the script text.
namespace Relauncher {

inline const QString shellPath = QStringLiteral("/bin/sh");

// The script that "/bin/sh -c" runs with "sh", the process id and the executable as $0, $1 and $2.
QString script();
// The argument list for shellPath.
QStringList arguments(qint64 pid, const QString &executablePath);
// Starts the detached waiter for the given process; false when it could not be started.
bool start(qint64 pid, const QString &executablePath);
// Starts it for this process and this copy's executable.
bool startForThisProcess();

} // namespace Relauncher
