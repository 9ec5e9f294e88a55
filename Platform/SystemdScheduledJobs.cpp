/*
 * Keeps each daily job as a pair of systemd user units named after its label: a timer that holds
 * the time and a service that holds the command. Installing checks the job, writes both files and
 * then has systemctl load them; reading a job back parses the same two files, so the text writers
 * and the parser must change together. The files tell what is installed, while systemctl tells
 * whether the timer is active. The label goes into file paths and systemctl arguments, so install,
 * lookup and removal check it before using it.
 */
#include "Platform/SystemdScheduledJobs.h"

#include "Platform/ProcessRunner.h"
#include "Platform/RegularFiles.h"
#include "Platform/SystemdUnit.h"
#include "Platform/XdgBaseFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kServiceSuffix = QStringLiteral(".service");
const QString kTimerSuffix = QStringLiteral(".timer");

// Unit files are small; anything larger is not ours, and anything but a regular file (a pipe, a
// device) is not read at all.
QString readText(const QString &path) {
    // A missing, refused, oversized or empty file gives the same empty text, which installed()
    // takes as "no such job".
    return QString::fromUtf8(RegularFiles::readAll(path, 64 * 1024).value_or(QByteArray()));
}

// Never through a link to anything but a regular file, and never into a pipe or device at the name.
bool writeText(const QString &path, const QString &text, QString *error) {
    return RegularFiles::save(path, text.toUtf8(), error, RegularFiles::Access::usual);
}

// A unit's description may not hold line breaks; a label never does.
QString description(const QString &label) {
    return QStringLiteral("Daily job ") + label;
}

} // namespace

// An empty folder selects the user's own unit folder; another folder or systemctl program can be
// passed in its place.
SystemdScheduledJobs::SystemdScheduledJobs(std::shared_ptr<ProcessRunner> runner, QString unitFolder,
                                           QString systemctl)
    : runner_(std::move(runner)),
      unitFolder_(unitFolder.isEmpty() ? userUnitFolder() : std::move(unitFolder)),
      systemctl_(std::move(systemctl)) {}

QString SystemdScheduledJobs::userUnitFolder() {
    return XdgBaseFolders::configHome() + QStringLiteral("/systemd/user");
}

bool SystemdScheduledJobs::isValidLabel(const QString &label) {
    // The first character is a letter, digit or underscore, so a label cannot pass for a systemctl
    // option, and no slash can lead the unit path out of its folder. Up to 199 more characters may
    // follow. The absence of "%" also matters to timerText(), which fills its places one after
    // another.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,199}$"));
    return pattern.match(label).hasMatch();
}

QString SystemdScheduledJobs::servicePath(const QString &label) const {
    return unitFolder_ + QLatin1Char('/') + label + kServiceSuffix;
}

QString SystemdScheduledJobs::timerPath(const QString &label) const {
    return unitFolder_ + QLatin1Char('/') + label + kTimerSuffix;
}

// The service does not run the program itself but hands it to systemd-run, which starts it as a
// transient unit of its own. With --no-block the daily service ends without waiting for the job,
// and --collect lets the transient unit be unloaded even after a failure. The final "--" keeps the
// program's words from being read as options. parse() demands exactly these words, so after a
// change here units already on disk are no longer recognised until they are installed again.
QStringList SystemdScheduledJobs::launcherWords() {
    return {systemdRun,
            QStringLiteral("--user"),
            QStringLiteral("--no-block"),
            QStringLiteral("--collect"),
            QStringLiteral("--quiet"),
            QStringLiteral("--")};
}

QString SystemdScheduledJobs::serviceText(const ScheduledJob &job) {
    const QStringList launcher = launcherWords();
    // Both places are filled by one arg() call, so a "%1" in the job's arguments is not mistaken
    // for a place to fill.
    return QStringLiteral("[Unit]\nDescription=%1\n\n[Service]\nType=oneshot\nExecStart=%2\n")
        .arg(description(job.label),
             SystemdUnit::commandLine(launcher.first(),
                                      launcher.mid(1) + QStringList{job.program} + job.arguments));
}

QString SystemdScheduledJobs::timerText(const ScheduledJob &job) {
    // Hour and minute are padded to two digits: 7 and 5 give "*-*-* 07:05:00", every day at that
    // local time. The [Install] section is what "enable" follows to have the timer started with
    // the user's other timers.
    return QStringLiteral("[Unit]\nDescription=%1\n\n[Timer]\nOnCalendar=*-*-* %2:%3:00\nUnit=%4\n\n"
                          "[Install]\nWantedBy=timers.target\n")
        .arg(description(job.label))
        .arg(job.hour, 2, 10, QLatin1Char('0'))
        .arg(job.minute, 2, 10, QLatin1Char('0'))
        .arg(job.label + kServiceSuffix);
}

// The reverse of serviceText() and timerText(). Units that do not have their shape, such as ones
// written by hand with another command or calendar, give nothing rather than a half-filled job.
std::optional<ScheduledJob> SystemdScheduledJobs::parse(const QString &label, const QString &serviceText,
                                                        const QString &timerText) {
    const auto exec = SystemdUnit::value(serviceText, QStringLiteral("Service"), QStringLiteral("ExecStart"));
    const auto calendar =
        SystemdUnit::value(timerText, QStringLiteral("Timer"), QStringLiteral("OnCalendar"));
    if (!exec || !calendar)
        return std::nullopt;
    auto words = SystemdUnit::splitCommandLine(*exec);
    const QStringList launcher = launcherWords();
    // There must be at least one word beyond the launcher, which is the program; that is why
    // first() below has something to return.
    if (!words || words->size() <= launcher.size() || words->mid(0, launcher.size()) != launcher)
        return std::nullopt;
    words = words->mid(launcher.size());
    // A little wider than what timerText() writes: single digits and missing seconds are accepted,
    // so "*-*-* 7:05" reads as hour 7, minute 5. Weekdays, fixed dates and lists of times do not
    // match.
    static const QRegularExpression daily(QStringLiteral(R"(^\*-\*-\* (\d{1,2}):(\d{1,2})(:00)?$)"));
    const QRegularExpressionMatch match = daily.match(*calendar);
    if (!match.hasMatch())
        return std::nullopt;
    ScheduledJob job;
    job.label = label;
    job.hour = match.captured(1).toInt();
    job.minute = match.captured(2).toInt();
    job.program = words->first();
    job.arguments = words->mid(1);
    return job;
}

// Runs one systemctl command against the user's own service manager and turns each way it can go
// wrong into a text that names the command. A failed start and a timeout are reported first,
// before the exit code is considered.
OperationResult SystemdScheduledJobs::systemctl(const QStringList &arguments) const {
    if (!runner_)
        return OperationResult::failure(QStringLiteral("no process runner"));
    ProcessRequest request;
    request.program = systemctl_;
    request.arguments = QStringList{QStringLiteral("--user")} + arguments;
    request.timeLimit = systemctlTimeLimit;
    const ProcessResult result = runner_->run(request);
    const QString command = QStringLiteral("systemctl --user ") + arguments.join(QLatin1Char(' '));
    if (!result.started)
        return OperationResult::failure(command + QStringLiteral(": could not start (") + result.errorText +
                                        QLatin1Char(')'));
    if (result.timedOut)
        return OperationResult::failure(
            command + QStringLiteral(": no answer within %1 s").arg(systemctlTimeLimit.count()));
    // A crash is passed on as code -1, a plain failure with systemctl's own exit code; what it
    // wrote to standard error is added to the text when there is any.
    if (result.crashed || result.exitCode != 0) {
        const QString detail = QString::fromUtf8(result.standardError).trimmed();
        return OperationResult::failure(command + QStringLiteral(": exit %1").arg(result.exitCode) +
                                            (detail.isEmpty() ? QString() : QStringLiteral(" — ") + detail),
                                        result.crashed ? -1 : result.exitCode);
    }
    return OperationResult::success();
}

OperationResult SystemdScheduledJobs::install(const ScheduledJob &job) {
    // All checks on the job come before the folder or a file is touched, so a refused job leaves
    // an installed one as it was.
    if (!isValidLabel(job.label))
        return OperationResult::failure(QStringLiteral("not a usable job name: %1").arg(job.label));
    if (job.hour < 0 || job.hour > 23 || job.minute < 0 || job.minute > 59)
        return OperationResult::failure(
            QStringLiteral("not a time of day: %1:%2").arg(job.hour).arg(job.minute));
    if (!QDir::isAbsolutePath(job.program))
        return OperationResult::failure(QStringLiteral("the program must be an absolute path"));
    if (!QDir().mkpath(unitFolder_))
        return OperationResult::failure(QStringLiteral("could not create %1").arg(unitFolder_));
    QString error;
    if (!writeText(servicePath(job.label), serviceText(job), &error) ||
        !writeText(timerPath(job.label), timerText(job), &error))
        return OperationResult::failure(QStringLiteral("could not write the units: ") + error);
    const QString timer = job.label + kTimerSuffix;
    // The order matters: the reload makes the manager read the new files, "enable" links the timer
    // for later logins, and "restart" starts it now with the new time. The first step that fails
    // ends the installation with its error.
    for (const QStringList &step :
         {QStringList{QStringLiteral("daemon-reload")}, QStringList{QStringLiteral("enable"), timer},
          // A timer that already ran keeps its old time until restarted.
          QStringList{QStringLiteral("restart"), timer}}) {
        const OperationResult result = systemctl(step);
        if (!result.ok)
            return result;
    }
    return OperationResult::success();
}

std::optional<ScheduledJob> SystemdScheduledJobs::installed(const QString &label) const {
    if (!isValidLabel(label))
        return std::nullopt;
    const QString service = readText(servicePath(label));
    const QString timer = readText(timerPath(label));
    // A job needs both halves; one unit without the other counts as not installed.
    if (service.isEmpty() || timer.isEmpty())
        return std::nullopt;
    return parse(label, service, timer);
}

bool SystemdScheduledJobs::isLoaded(const QString &label) const {
    if (!isValidLabel(label))
        return false;
    // Asks about the timer, since the service is active only for the moment it runs. Any failure
    // of the call, even systemctl not starting, also reads as not loaded.
    return systemctl({QStringLiteral("is-active"), QStringLiteral("--quiet"), label + kTimerSuffix}).ok;
}

OperationResult SystemdScheduledJobs::remove(const QString &label) {
    if (!isValidLabel(label))
        return OperationResult::failure(QStringLiteral("not a usable job name: %1").arg(label));
    const QString service = servicePath(label);
    const QString timer = timerPath(label);
    // Noted before the deletion, because afterwards it could not be told whether the manager has
    // anything to forget. The "disable" below likewise comes while the unit files are still there.
    const bool hadFiles = QFileInfo::exists(service) || QFileInfo::exists(timer);
    // Not loaded is the usual answer for a job that is not there; it changes nothing.
    systemctl({QStringLiteral("disable"), QStringLiteral("--now"), label + kTimerSuffix});
    QFile::remove(timer);
    QFile::remove(service);
    if (hadFiles)
        systemctl({QStringLiteral("daemon-reload")});
    // The outcome is judged by what is left on disk, not by the results of the calls above, so
    // removing a job that was never installed succeeds.
    if (QFileInfo::exists(service) || QFileInfo::exists(timer))
        return OperationResult::failure(QStringLiteral("could not delete the units in %1").arg(unitFolder_));
    return OperationResult::success();
}
