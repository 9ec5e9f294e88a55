/*
 * Works out why the application is quitting and words it for the log. Requests are noted in one
 * process-wide slot as they arrive, and current() turns what the slot holds into a reason by way
 * of fromRequest(). Separately, probeShutdown() runs systemctl and shutdownFromJobList() reads its
 * output to tell a restart from a shutdown.
 */
#include "App/QuitReason.h"

#include "Platform/ProcessRunner.h"
#include "QuorLog/LogEscape.h"

#include <QCoreApplication>
#include <QList>

#include <chrono>

namespace {

std::optional<QuitReason::Request> &pending() {
    static std::optional<QuitReason::Request> request;
    return request;
}

} // namespace

QString QuitReason::quitLineText(bool relaunching) const {
    switch (kind_) {
    case Kind::system:
        return QStringLiteral("quit — the system is ") + text_;
    case Kind::otherApp:
        return QStringLiteral("quit by ") + LogEscape::escaped(text_);
    case Kind::fromApp:
        break;
    }
    // Relaunching changes the text only when the application ends itself; the other kinds have
    // returned by now.
    if (relaunching)
        return QStringLiteral("quit to relaunch (Quit And Relaunch)");
    return QStringLiteral("quit from Kestrune (Quit button or Ctrl+Q)");
}

QuitReason QuitReason::fromRequest(const std::optional<Request> &request, qint64 ownPid) {
    if (!request)
        return fromApp();
    if (request->kind == Request::Kind::system)
        return system(request->systemWhat);
    if (!request->senderPid)
        return otherApp(QStringLiteral("another app"));
    // A signal the process sent to itself counts as its own quit. From another process, the name
    // is used if there is one; without it, sender 511 gives "pid 511".
    if (*request->senderPid == ownPid)
        return fromApp();
    if (request->senderName && !request->senderName->isEmpty())
        return otherApp(*request->senderName);
    return otherApp(QStringLiteral("pid ") + QString::number(*request->senderPid));
}

void QuitReason::noteRequest(const Request &request) {
    std::optional<Request> &current = pending();
    // A second system request does not replace the first, so the earlier wording stays.
    if (!current || (request.kind == Request::Kind::system && current->kind != Request::Kind::system))
        current = request;
}

void QuitReason::noteSessionEnd() {
    Request request;
    request.kind = Request::Kind::system;
    request.systemWhat = QStringLiteral("logging out");
    noteRequest(request);
}

std::optional<QuitReason::Request> QuitReason::pendingRequest() {
    return pending();
}

void QuitReason::clearPendingRequest() {
    pending().reset();
}

QuitReason QuitReason::current() {
    return fromRequest(pending(), QCoreApplication::applicationPid());
}

std::optional<QString> QuitReason::shutdownFromJobList(const QByteArray &listJobsOutput) {
    static const QList<QByteArray> restartUnits = {"reboot.target", "kexec.target", "soft-reboot.target"};
    static const QList<QByteArray> shutdownUnits = {"poweroff.target", "halt.target", "shutdown.target"};
    bool shutdown = false;
    for (const QByteArray &line : listJobsOutput.split('\n')) {
        // Runs of spaces are collapsed first, so the padded line "  123 reboot.target  start
        // waiting" gives reboot.target at index 1 and start at index 2.
        const QList<QByteArray> columns = line.simplified().split(' ');
        // "<job id> <unit> <type> <state>"
        if (columns.size() < 3 || columns.at(2) != "start")
            continue;
        // Returns at once, while a shutdown unit is only remembered: a restart queues
        // shutdown.target too, and that line may come first.
        if (restartUnits.contains(columns.at(1)))
            return QStringLiteral("restarting");
        if (shutdownUnits.contains(columns.at(1)))
            shutdown = true;
    }
    if (shutdown)
        return QStringLiteral("shutting down");
    return std::nullopt;
}

std::optional<QString> QuitReason::probeShutdown(ProcessRunner &runner) {
    ProcessRequest request;
    request.program = QStringLiteral("/usr/bin/systemctl");
    request.arguments = {QStringLiteral("list-jobs"), QStringLiteral("--no-legend"),
                         QStringLiteral("--no-pager")};
    // Limits how long quitting can be held up by a system manager that does not answer.
    request.timeLimit = std::chrono::seconds(2);
    const ProcessResult result = runner.run(request);
    if (!result.started || result.exitCode != 0)
        return std::nullopt;
    return shutdownFromJobList(result.standardOutput);
}
