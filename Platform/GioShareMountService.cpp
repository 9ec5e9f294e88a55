#include "Platform/GioShareMountService.h"

#include "Platform/GioMountOperation.h"
#include "Platform/ProcessRunner.h"
#include "Platform/ServiceResolver.h"
#include "Platform/ShareAddress.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QThread>
#include <QUrl>

namespace {
constexpr auto kMountLimit = std::chrono::seconds(90);
constexpr auto kInfoLimit = std::chrono::seconds(20);
constexpr auto kResolveLimit = std::chrono::seconds(5);
constexpr auto kAppearLimit = std::chrono::seconds(10);
constexpr quint16 kSMBPort = 445;
const QLatin1String kServiceMarker("._smb._tcp.");

// gio's messages in English, whatever the person's language, so their meaning can be read.
QProcessEnvironment plainEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("C"));
    return environment;
}

struct Authority {
    qsizetype start = -1;
    qsizetype end = -1;
};

Authority authorityOf(const QString &url) {
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return {};
    Authority authority{scheme + 3, url.size()};
    for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(stop, authority.start);
        if (at >= 0 && at < authority.end)
            authority.end = at;
    }
    return authority;
}

// gio's own error line ("gio: <location>: <message>") without its lead; library warnings around it
// are not the reason. Empty when gio wrote none.
QString messageOf(const QByteArray &standardError) {
    const QList<QByteArray> lines = standardError.trimmed().split('\n');
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        QString line = QString::fromUtf8(lines[i]).trimmed();
        if (!line.startsWith(QLatin1String("gio: ")))
            continue;
        line = line.mid(5);
        const qsizetype lead = line.indexOf(QLatin1String(": "));
        return lead >= 0 ? line.mid(lead + 2) : line;
    }
    return {};
}

// gio asks for a login on its standard output ("Password: "); with nobody to answer it gives up
// without an error line of its own.
bool askedForLogin(const QByteArray &standardOutput) {
    return standardOutput.contains("Password:") || standardOutput.contains("User [") ||
           standardOutput.contains("User:");
}

// Whether a host name or address that came from the network can stand as the host of a share URL:
// letters, digits, "-", "_" and "." only, or a numeric address. Anything else ("/", "@", "?", "#", ":",
// "%", blanks) would turn the rest of the address into another host or another share.
bool usableHost(const QString &host) {
    if (host.isEmpty())
        return false;
    if (!QHostAddress(host).isNull())
        return true;
    for (const QChar c : host) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_') && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

// Why gio gave no answer of its own: it did not start, or ran out of time.
std::optional<MountError> notRun(const ProcessResult &result) {
    if (!result.started)
        return MountError{MountError::Kind::other,
                          QStringLiteral("gio could not be started: ") + result.errorText};
    if (result.timedOut)
        return MountError{MountError::Kind::unreachable, QStringLiteral("timed out")};
    return std::nullopt;
}

// A share mounted anew in place of a stale mount shows in GVfs's FUSE folder only after a moment, and
// reads as missing until then.
void awaitFolder(const QString &path) {
    if (path.isEmpty())
        return;
    const QDeadlineTimer deadline(kAppearLimit);
    while (!QFileInfo(path).isDir() && !deadline.hasExpired())
        QThread::msleep(100);
}

bool containsAny(const QString &text, std::initializer_list<const char *> needles) {
    for (const char *needle : needles) {
        if (text.contains(QLatin1String(needle), Qt::CaseInsensitive))
            return true;
    }
    return false;
}
} // namespace

GioShareMountService::GioShareMountService(std::shared_ptr<ProcessRunner> runner,
                                           std::shared_ptr<ServiceResolver> resolver, QString gioPath,
                                           StoredLogin storedLogin)
    : runner_(std::move(runner)), resolver_(std::move(resolver)), gioPath_(std::move(gioPath)),
      storedLogin_(std::move(storedLogin)) {}

std::optional<MountError> GioShareMountService::errorFromMessage(const QString &message) {
    using Kind = MountError::Kind;
    // G_IO_ERROR_ALREADY_MOUNTED
    if (containsAny(message, {"already mounted"}))
        return std::nullopt;
    // G_IO_ERROR_CANCELLED, G_IO_ERROR_FAILED_HANDLED (nobody answered the login question), ECANCELED
    if (containsAny(message, {"cancel", "aborted"}))
        return MountError{Kind::cancelled, message};
    // EPERM, EACCES, G_IO_ERROR_PERMISSION_DENIED, SMB logon failures
    if (containsAny(message, {"permission denied", "operation not permitted", "access denied",
                              "logon failure", "authentication", "login failed", "password"}))
        return MountError{Kind::permission, message};
    // ENOENT, G_IO_ERROR_NOT_FOUND, SMB bad network name
    if (containsAny(message, {"no such file", "not found", "no such share", "does not exist", "doesn’t exist",
                              "doesn't exist", "bad network name"}))
        return MountError{Kind::notFound, message};
    // ENETUNREACH, ETIMEDOUT, ECONNREFUSED, EHOSTDOWN, EHOSTUNREACH, G_IO_ERROR_TIMED_OUT,
    // G_IO_ERROR_HOST_NOT_FOUND, G_IO_ERROR_HOST_UNREACHABLE, G_IO_ERROR_CONNECTION_REFUSED
    if (containsAny(message, {"network is unreachable", "timed out", "timeout", "connection refused",
                              "host is down", "no route to host", "unreachable", "could not resolve",
                              "name or service not known", "failed to connect", "unable to connect"}))
        return MountError{Kind::unreachable, message};
    return MountError{Kind::other, message};
}

QString GioShareMountService::localPathFromInfo(const QByteArray &output) {
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("local path: "))
            return QString::fromUtf8(line.mid(12)).trimmed();
    }
    return {};
}

QString GioShareMountService::withHost(const QString &url, const QString &host, quint16 port) {
    const Authority authority = authorityOf(url);
    if (authority.start < 0)
        return url;
    const QString old = url.mid(authority.start, authority.end - authority.start);
    const qsizetype at = old.lastIndexOf(QLatin1Char('@'));
    const QString user = at >= 0 ? old.left(at + 1) : QString();
    QString hostText = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    if (port != 0 && port != kSMBPort)
        hostText += QLatin1Char(':') + QString::number(port);
    return url.left(authority.start) + user + hostText + url.mid(authority.end);
}

MountResult GioShareMountService::mount(const QString &shareUrl, MountLoginPrompt *prompt) {
    // A password in the address would be visible to every process on the machine.
    QString target = ShareAddress::withoutPassword(shareUrl);
    const Authority authority = authorityOf(target);
    if (authority.start >= 0) {
        QString host = target.mid(authority.start, authority.end - authority.start);
        host = host.mid(host.lastIndexOf(QLatin1Char('@')) + 1);
        const QString decoded = QUrl::fromPercentEncoding(host.toUtf8());
        const qsizetype marker = decoded.indexOf(kServiceMarker, 0, Qt::CaseInsensitive);
        if (marker >= 0) {
            if (!resolver_)
                return {
                    {},
                    MountError{MountError::Kind::unreachable, QStringLiteral("cannot look up the station")}};
            const ServiceResolution found = resolver_->resolve(
                decoded.left(marker), QStringLiteral("_smb._tcp"), QStringLiteral("local."),
                std::chrono::duration_cast<std::chrono::milliseconds>(kResolveLimit));
            if (!found.service)
                return {{}, MountError{MountError::Kind::unreachable, found.errorText}};
            QString resolvedHost = found.service->hostName;
            while (resolvedHost.endsWith(QLatin1Char('.')))
                resolvedHost.chop(1);
            if (!usableHost(resolvedHost))
                resolvedHost = found.service->address;
            if (!usableHost(resolvedHost))
                return {{},
                        MountError{MountError::Kind::unreachable,
                                   QStringLiteral("the station announced an unusable host name")}};
            target = withHost(target, resolvedHost, found.service->port);
        }
    }

    MountResult result = mountOnce(target, prompt);
    if (!result.ok() || !result.alreadyMounted)
        return result;
    // GVfs keeps a share mounted after its server has turned the login away (the password changed
    // while the share stayed mounted, and the server restarted): it answers "already mounted" while
    // every look inside is refused. Such a mount is let go and the share mounted anew, so that the
    // login question comes, or, with nobody to ask, the refusal is the answer.
    const Look look = lookInside(target);
    if (!look.error)
        return {look.localPath.isEmpty() ? result.mountPoint : look.localPath, std::nullopt, true};
    if (look.error->kind != MountError::Kind::permission)
        return {{}, look.error, true};
    if (!letGo(target).ok)
        return {{}, look.error, true};
    MountResult again = mountOnce(target, prompt);
    if (again.ok() && again.alreadyMounted)
        return {{}, look.error, true};
    if (again.ok())
        awaitFolder(again.mountPoint);
    return again;
}

MountResult GioShareMountService::mountOnce(const QString &target, MountLoginPrompt *prompt) {
    const auto stored = [this, &target] { return storedLogin_ ? storedLogin_(target) : std::nullopt; };
    if (prompt)
        return GioMountOperation::mount(target, *prompt, kMountLimit, stored());

    const ProcessResult result = runGio({QStringLiteral("mount"), QStringLiteral("--"), target}, kMountLimit);
    if (std::optional<MountError> error = notRun(result))
        return {{}, error};
    bool alreadyMounted = false;
    if (result.exitCode != 0) {
        const QString message = messageOf(result.standardError);
        if (message.isEmpty() && askedForLogin(result.standardOutput)) {
            // GVfs asks only when it has no login kept or the server refused the kept one.
            if (stored())
                return {{},
                        MountError{MountError::Kind::storedRefused,
                                   QStringLiteral("the stored login was refused")}};
            return {{}, MountError{MountError::Kind::cancelled, QStringLiteral("a login is needed")}};
        }
        if (auto error = errorFromMessage(message.isEmpty() ? QStringLiteral("mount failed") : message))
            return {{}, *error};
        alreadyMounted = true;
    }
    // A share mounted just now that has no folder here (no FUSE) is still mounted; one that was mounted
    // already is looked into by the caller.
    if (alreadyMounted)
        return {{}, std::nullopt, true};
    const Look look = lookInside(target);
    return {look.localPath, std::nullopt, false};
}

ProcessResult GioShareMountService::runGio(const QStringList &arguments, std::chrono::seconds limit) {
    ProcessRequest request;
    request.program = gioPath_;
    request.arguments = arguments;
    request.timeLimit = limit;
    request.environment = plainEnvironment();
    return runner_->run(request);
}

GioShareMountService::Look GioShareMountService::lookInside(const QString &target) {
    const ProcessResult answer = runGio({QStringLiteral("info"), QStringLiteral("--"), target}, kInfoLimit);
    if (std::optional<MountError> error = notRun(answer))
        return {{}, error};
    if (answer.exitCode != 0) {
        const QString message = messageOf(answer.standardError);
        return {{},
                errorFromMessage(message.isEmpty() ? QStringLiteral("the share does not answer") : message)
                    .value_or(MountError{MountError::Kind::other, message})};
    }
    return {localPathFromInfo(answer.standardOutput), std::nullopt};
}

OperationResult GioShareMountService::letGo(const QString &target) {
    const OperationResult result = unmount(target);
    if (result.ok || !containsAny(result.errorText, {"busy"}))
        return result;
    // GVfs refuses to let a mount go while a file or folder of it is open (another source's look at
    // it, say); every look inside a mount whose login the server refuses fails anyway, so nothing
    // open there can be lost.
    const ProcessResult forced = runGio(
        {QStringLiteral("mount"), QStringLiteral("-u"), QStringLiteral("-f"), QStringLiteral("--"), target},
        kMountLimit);
    if (forced.started && !forced.timedOut && forced.exitCode == 0)
        return OperationResult::success();
    return result;
}

OperationResult GioShareMountService::unmount(const QString &mountPoint) {
    const ProcessResult result = runGio(
        {QStringLiteral("mount"), QStringLiteral("-u"), QStringLiteral("--"), mountPoint}, kMountLimit);
    if (!result.started)
        return OperationResult::failure(QStringLiteral("gio could not be started: ") + result.errorText);
    if (result.timedOut)
        return OperationResult::failure(QStringLiteral("timed out"));
    if (result.exitCode != 0) {
        const QString message = messageOf(result.standardError);
        return OperationResult::failure(message.isEmpty() ? QStringLiteral("unmount failed") : message);
    }
    return OperationResult::success();
}
