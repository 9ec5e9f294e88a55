/*
 * Shows a path by asking the file manager over D-Bus first, and runs gio on a folder only when
 * that call brings no proper reply. Both steps block the caller, each up to its own time limit, so
 * a failing request can take the sum of the two.
 */
#include "Platform/FreedesktopFileRevealer.h"

#include "Platform/ProcessRunner.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
} // namespace

FreedesktopFileRevealer::FreedesktopFileRevealer(std::shared_ptr<ProcessRunner> runner)
    : FreedesktopFileRevealer(QDBusConnection::sessionBus(), std::move(runner)) {}

FreedesktopFileRevealer::FreedesktopFileRevealer(const QDBusConnection &connection,
                                                 std::shared_ptr<ProcessRunner> runner)
    : connection_(connection), runner_(std::move(runner)) {}

QString FreedesktopFileRevealer::fileURI(const QString &path) {
    return QString::fromLatin1(QUrl::fromLocalFile(QDir::cleanPath(path)).toEncoded(QUrl::FullyEncoded));
}

bool FreedesktopFileRevealer::callFileManager(const QString &method, const QString &path) {
    if (!connection_.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService, method);
    // The interface's methods take a list of URIs and a startup ID, so the empty string must stay
    // for the signature to match.
    call << QStringList{fileURI(path)} << QString();
    const QDBusMessage reply = connection_.call(call, QDBus::Block, busTimeoutMs);
    // An error reply, which is also what a timeout gives, counts as no answer and leads to the
    // fallback.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool FreedesktopFileRevealer::openFolder(const QString &folder) {
    if (!runner_)
        return false;
    ProcessRequest request;
    request.program = gioPath;
    // "--" keeps a folder whose name begins with "-" from being read as an option.
    request.arguments = {QStringLiteral("open"), QStringLiteral("--"), folder};
    request.timeLimit = std::chrono::seconds(openTimeLimitSeconds);
    const ProcessResult result = runner_->run(request);
    // A gio that started but ran out of time or exited with a nonzero code counts as failed.
    const bool opened = result.started && !result.timedOut && result.exitCode == 0;
    if (!opened)
        Log::shared().error(
            QStringLiteral("app"),
            QStringLiteral("could not open %1 in the file manager — %2")
                .arg(LogEscape::escaped(folder),
                     LogEscape::escaped(result.errorText.isEmpty()
                                            ? QString::fromUtf8(result.standardError).trimmed()
                                            : result.errorText)));
    return opened;
}

bool FreedesktopFileRevealer::reveal(const QString &path) {
    if (callFileManager(QStringLiteral("ShowItems"), path))
        return true;
    // Cleaning drops a trailing slash, so "/a/b/" opens its parent "/a"; uncleaned, QFileInfo
    // would give "/a/b" itself.
    return openFolder(QFileInfo(QDir::cleanPath(path)).absolutePath());
}

bool FreedesktopFileRevealer::showFolder(const QString &path) {
    if (callFileManager(QStringLiteral("ShowFolders"), path))
        return true;
    return openFolder(QDir::cleanPath(path));
}
