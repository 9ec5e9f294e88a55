#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

// Starts a desktop application by its identifier, or finds it already running. The identifier is
// both the application's desktop-file id ("<id>.desktop" under the XDG data folders' applications/)
// and its well-known D-Bus name; an application counts as running while that name has an owner.
// The program is started from the entry's parsed Exec= words, never through a shell.

struct RunningApplication {
    QString bundleIdentifier;
    // The process id, when known.
    std::optional<qint64> processIdentifier;
    bool operator==(const RunningApplication &) const = default;
};

struct LaunchOutcome {
    RunningApplication application;
    bool wasAlreadyRunning = false;
};

struct AppLaunchError {
    enum class Kind {
        // No desktop entry for the identifier (or one marked hidden, or whose TryExec is missing).
        NotInstalled,
        // The entry was found but could not be started; `detail` says why, as the system gave it.
        LaunchFailed,
    };
    Kind kind = Kind::NotInstalled;
    QString bundleIdentifier;
    QString detail;

    static AppLaunchError notInstalled(const QString &bundleIdentifier);
    // "<last dotted piece> is not installed (no application found for "<id>")", or the launch
    // failure's own text.
    QString errorDescription() const;
};

using LaunchResult = std::variant<LaunchOutcome, AppLaunchError>;

namespace AppLauncher {

// The process id owning a D-Bus name, or absent when nobody owns it. The default asks the session bus.
using BusNameOwner = std::function<std::optional<qint64>(const QString &busName)>;
BusNameOwner sessionBusNameOwner();

// `activates` is honoured for a running application by leaving it where it is (nothing is
// activated then) and, for a fresh start, by the desktop's own focus rules.
LaunchResult launchApplication(const QString &bundleIdentifier, bool activates, const QStringList &arguments,
                               const BusNameOwner &owner = sessionBusNameOwner());
std::optional<RunningApplication> runningApplication(const QString &bundleIdentifier,
                                                     const BusNameOwner &owner = sessionBusNameOwner());

} // namespace AppLauncher
