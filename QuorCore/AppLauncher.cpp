/*
 * Finds an application through the owner of its D-Bus name, or starts it from its desktop entry.
 * launchApplication() asks for a running copy first and touches the entry only when there is none.
 * The entry is then checked in steps, from being present and not hidden to having a command whose
 * program resolves, and the first step that fails decides the error. The name lookup is passed in
 * as a function, so both entry points work with any source of process ids.
 */
#include "QuorCore/AppLauncher.h"

#include "Platform/DesktopEntry.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Desktop entries are small; anything larger is not one.
constexpr qint64 maximumEntryBytes = 1024 * 1024;

AppLaunchError launchFailed(const QString &bundleIdentifier, const QString &detail) {
    return {AppLaunchError::Kind::LaunchFailed, bundleIdentifier, detail};
}

// A missing key counts as false, and the case of the word does not matter.
bool isTrue(const std::optional<QString> &value) {
    return value && value->trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// A program word of an Exec= or TryExec= line as an absolute path, looked up on PATH when bare.
QString resolveProgram(const QString &word) {
    if (word.isEmpty())
        return {};
    if (QDir::isAbsolutePath(word))
        return QFileInfo(word).isExecutable() ? word : QString();
    // A relative path with a slash would depend on the current folder, so only absolute paths and
    // bare names are resolved.
    if (word.contains(QLatin1Char('/')))
        return {};
    return QStandardPaths::findExecutable(word);
}

} // namespace

AppLaunchError AppLaunchError::notInstalled(const QString &bundleIdentifier) {
    return {Kind::NotInstalled, bundleIdentifier, {}};
}

QString AppLaunchError::errorDescription() const {
    if (kind == Kind::LaunchFailed)
        return detail;
    // For "org.example.Editor" the name is "Editor"; an identifier without dots is used as it is.
    // split() returns at least one piece, so last() has something to return even for an empty
    // identifier.
    const QString name = bundleIdentifier.split(QLatin1Char('.')).last();
    return name + QStringLiteral(" is not installed (no application found for \"") + bundleIdentifier +
           QStringLiteral("\")");
}

AppLauncher::BusNameOwner AppLauncher::sessionBusNameOwner() {
    // The result has three forms: absent when the name has no owner or the bus cannot be asked, 0
    // when it has an owner whose process id is not known, and otherwise the process id.
    return [](const QString &busName) -> std::optional<qint64> {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface())
            return std::nullopt;
        const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(busName);
        if (!registered.isValid() || !registered.value())
            return std::nullopt;
        const QDBusReply<uint> pid = bus.interface()->servicePid(busName);
        return pid.isValid() ? qint64(pid.value()) : qint64(0);
    };
}

std::optional<RunningApplication> AppLauncher::runningApplication(const QString &bundleIdentifier,
                                                                  const BusNameOwner &owner) {
    if (bundleIdentifier.isEmpty() || !owner)
        return std::nullopt;
    const std::optional<qint64> pid = owner(bundleIdentifier);
    if (!pid)
        return std::nullopt;
    // An owner without a known process id still means the application is running; its 0 becomes an
    // absent id here.
    return RunningApplication{bundleIdentifier, *pid > 0 ? pid : std::nullopt};
}

LaunchResult AppLauncher::launchApplication(const QString &bundleIdentifier, bool activates,
                                            const QStringList &arguments, const BusNameOwner &owner) {
    Q_UNUSED(activates);
    // A running copy ends the call here, so the arguments are not delivered to it.
    if (auto running = runningApplication(bundleIdentifier, owner))
        return LaunchOutcome{*running, true};

    // An identifier with a path separator could name a file outside the applications folders.
    if (bundleIdentifier.isEmpty() || bundleIdentifier.contains(QLatin1Char('/')))
        return AppLaunchError::notInstalled(bundleIdentifier);
    // locate() returns the first match and searches the user's own folder before the system ones.
    // A user's entry therefore covers a system entry with the same id, and with Hidden=true it
    // makes the application count as not installed.
    const QString entryPath = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                     bundleIdentifier + QStringLiteral(".desktop"));
    if (entryPath.isEmpty())
        return AppLaunchError::notInstalled(bundleIdentifier);
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumEntryBytes)
        return launchFailed(bundleIdentifier,
                            QStringLiteral("The application entry %1 cannot be read").arg(entryPath));
    // The read is bounded as well as the size test, so a file that grows in between cannot exceed
    // the limit.
    const QString text = QString::fromUtf8(file.read(maximumEntryBytes));
    if (isTrue(DesktopEntry::value(text, QStringLiteral("Hidden"))))
        return AppLaunchError::notInstalled(bundleIdentifier);
    // TryExec names a program whose absence means the application is not really there, so this
    // gives "not installed" and not a failed launch. An empty value is ignored.
    if (const auto tryExec = DesktopEntry::value(text, QStringLiteral("TryExec"));
        tryExec && !tryExec->isEmpty() && resolveProgram(*tryExec).isEmpty())
        return AppLaunchError::notInstalled(bundleIdentifier);

    const auto exec = DesktopEntry::value(text, QStringLiteral("Exec"));
    if (!exec || exec->trimmed().isEmpty())
        return launchFailed(bundleIdentifier,
                            QStringLiteral("The application entry %1 has no command").arg(entryPath));
    const auto words = DesktopEntry::splitExec(*exec);
    if (!words || words->isEmpty())
        return launchFailed(
            bundleIdentifier,
            QStringLiteral("The command of the application entry %1 is damaged").arg(entryPath));
    const QString program = resolveProgram(words->first());
    if (program.isEmpty())
        return launchFailed(bundleIdentifier,
                            QStringLiteral("The program %1 cannot be found").arg(words->first()));

    QProcess process;
    process.setProgram(program);
    // The entry's own words after the program come first and the caller's arguments follow them.
    process.setArguments(words->mid(1) + arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // A Path that does not exist is passed over, and the program then starts in this process's
    // working directory.
    if (const auto path = DesktopEntry::value(text, QStringLiteral("Path")); path && QDir(*path).exists())
        process.setWorkingDirectory(*path);
    qint64 pid = 0;
    // The program is started detached, so it outlives both the local QProcess and this
    // application.
    if (!process.startDetached(&pid))
        return launchFailed(bundleIdentifier, process.errorString());
    return LaunchOutcome{
        RunningApplication{bundleIdentifier, pid > 0 ? std::optional<qint64>(pid) : std::nullopt}, false};
}
