/*
 * Runs a private sway process for window tests and answers questions about its output and windows.
 * start() writes a configuration into a temporary folder, launches sway with a small environment
 * of its own, and polls until the sockets appear and the output is known. After that, ask() runs
 * swaymsg against the IPC socket, and the rectangle methods each pick their part out of its JSON
 * answer. The calls block the calling thread, and the queries yield nothing until start() has
 * found the IPC socket.
 */
#include "SwayServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace {
// The setpriv arguments in start() spell out the same number, so the two must change together.
constexpr uid_t kNobody = 65534;
// Used once for launching the process, then once more as a limit shared by the waits for the
// sockets and for the X display.
constexpr int kStartLimitMs = 15000;
constexpr int kAskLimitMs = 5000;

// A missing or non-numeric member reads as 0, so an absent rectangle comes out as an empty one at
// 0,0 and not as an error.
QRect rectOf(const QJsonValue &value) {
    const QJsonObject o = value.toObject();
    return {o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
            o.value(QStringLiteral("width")).toInt(), o.value(QStringLiteral("height")).toInt()};
}
} // namespace

SwayServer::~SwayServer() {
    // Asks sway to exit first and kills it if it has not gone after five seconds. This runs before
    // the members are destroyed, so the temporary folder still exists while sway shuts down.
    if (process_) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
}

SwayServer &SwayServer::shared() {
    // Created on the first call and destroyed at program exit, which stops sway. It is not started
    // here: the caller runs start() once before using it.
    static SwayServer server;
    return server;
}

bool SwayServer::start(const QSize &output, bool xwayland) {
    const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
    if (sway.isEmpty()) {
        problem_ = QStringLiteral("sway is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kestrune-sway-XXXXXX"));
    const bool asRoot = geteuid() == 0;
    const QString runtime = folder_->filePath(QStringLiteral("runtime"));
    const QString home = folder_->filePath(QStringLiteral("home"));
    QDir().mkpath(runtime);
    QDir().mkpath(home);
    const QString config = folder_->filePath(QStringLiteral("config"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("output HEADLESS-1 resolution %1x%2 position 0,0\n"
                              "bar {\n    position top\n}\n")
                   .arg(output.width())
                   .arg(output.height())
                   .toUtf8());
    // sway's clients get the display of its Xwayland in their environment; the one it starts first lets
    // this process's account in (sway may run as another) and writes the display where it reads it.
    const QString displayFile = runtime + QStringLiteral("/x-display");
    // The xhost rule below admits an account by name, so the effective user id is turned into one.
    const passwd *account = ::getpwuid(geteuid());
    const QString user = account ? QString::fromLocal8Bit(account->pw_name) : QStringLiteral("root");
    // With sh -c, the first argument after the script becomes $0 and the second $1, so the display
    // file is $0 and the account $1. The && writes the display only once xhost has let the account
    // in, so a display in the file also means that access has been granted.
    file.write(xwayland
                   ? QStringLiteral("xwayland enable\nexec /bin/sh -c '/usr/bin/xhost +si:localuser:\"$1\" "
                                    ">/dev/null && echo \"$DISPLAY\" > \"$0\"' %1 %2\n")
                         .arg(displayFile, user)
                         .toUtf8()
                   : QByteArray("xwayland disable\n"));
    // Closed before sway starts, so that the buffered text is on disk when sway reads it.
    file.close();
    // The runtime directory must be open to its owner alone, as the XDG rules ask.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (asRoot) {
        // The folder itself only to be entered; what sway writes is its own.
        QFile::setPermissions(folder_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ExeOther);
        // The file still belongs to root, so sway, running under another account, needs the read
        // permission for others.
        QFile::setPermissions(config,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        for (const QString &path : {runtime, home})
            if (::chown(QFile::encodeName(path).constData(), kNobody, kNobody) != 0) {
                problem_ = QStringLiteral("cannot give %1 to nobody").arg(path);
                return false;
            }
    }
    // Starts empty instead of copying this process's environment, so a WAYLAND_DISPLAY or DISPLAY
    // of the desktop session does not reach sway.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // The headless backend, no input devices and the pixman software renderer let sway run on a
    // machine without a screen, seat or graphics card.
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(env);
    // Errors and normal output go to one log file, whose end is quoted in problem_ if sway does
    // not come up.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardOutputFile(folder_->filePath(QStringLiteral("sway.log")));
    const QStringList arguments{QStringLiteral("-c"), config};
    // setpriv drops the user, the group and the extra groups and then becomes sway by exec, so
    // process_ still refers to sway itself and terminating it works the same way in both cases.
    if (asRoot)
        process_->start(QStringLiteral("/usr/bin/setpriv"),
                        QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups"), sway} +
                            arguments);
    else
        process_->start(sway, arguments);
    // Covers just the launch of the program; whether sway is ready is found out by the polling
    // below. Resetting process_ makes available() false.
    if (!process_->waitForStarted(kStartLimitMs)) {
        problem_ = QStringLiteral("sway did not start: ") + process_->errorString();
        process_.reset();
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    // The order of the conditions matters: outputRect() runs swaymsg through ipc_, so it is asked
    // last, when both sockets are known. A socket may exist before sway answers on it, hence the
    // wait for a real answer.
    while (waited.elapsed() < kStartLimitMs && (socket_.isEmpty() || ipc_.isEmpty() || !outputRect())) {
        // QDir::System is what makes the listing include sockets, which are not regular files.
        for (const QString &name : QDir(runtime).entryList(QDir::System)) {
            if (name.startsWith(QLatin1String("wayland-")) && !name.endsWith(QLatin1String(".lock")))
                socket_ = runtime + QLatin1Char('/') + name;
            if (name.startsWith(QLatin1String("sway-ipc.")))
                ipc_ = runtime + QLatin1Char('/') + name;
        }
        if (process_->state() == QProcess::NotRunning)
            break;
        QThread::msleep(100);
    }
    // The timer is not restarted, so this wait gets what is left of the 15 seconds. The shell
    // creates the file before echo fills it, so an empty read means trying again.
    while (xwayland && waited.elapsed() < kStartLimitMs && xDisplay_.isEmpty() &&
           process_->state() == QProcess::Running) {
        QFile display(displayFile);
        if (display.open(QIODevice::ReadOnly))
            xDisplay_ = QString::fromUtf8(display.readAll()).trimmed();
        if (xDisplay_.isEmpty())
            QThread::msleep(100);
    }
    // Success needs both sockets, an answer about the output and, where asked for, the X display.
    // Otherwise the last 2000 bytes of the log go into the message and sway is stopped, so that
    // available() does not report a half-started server.
    if (socket_.isEmpty() || ipc_.isEmpty() || !outputRect() || (xwayland && xDisplay_.isEmpty())) {
        QFile log(folder_->filePath(QStringLiteral("sway.log")));
        problem_ = QStringLiteral("sway gave no socket: ") +
                   (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(2000)) : QString());
        process_->kill();
        process_->waitForFinished(5000);
        process_.reset();
        return false;
    }
    return true;
}

bool SwayServer::setOutput(const QSize &pixels, double scale) {
    QProcess message;
    message.start(QStringLiteral("/usr/bin/swaymsg"),
                  {QStringLiteral("-s"), ipc_, QStringLiteral("output"), QStringLiteral("HEADLESS-1"),
                   QStringLiteral("resolution"),
                   QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height()), QStringLiteral("scale"),
                   QString::number(scale)});
    if (!message.waitForFinished(kAskLimitMs)) {
        message.kill();
        message.waitForFinished(kAskLimitMs);
        return false;
    }
    // sway reports logical sizes, which are pixels divided by the scale: 1920×1080 at 1.5 becomes
    // 1280×720. The scale must be above zero. One pixel of difference is accepted for rounding:
    // 1366 at 1.25 is 1092.8, taken as 1093 here, and 1092 passes as well.
    const QSize logical(qRound(pixels.width() / scale), qRound(pixels.height() / scale));
    QElapsedTimer waited;
    waited.start();
    // swaymsg returning is not taken as proof of the change; the output is asked again until its
    // size fits or five seconds are over.
    while (waited.elapsed() < kAskLimitMs) {
        const std::optional<QRect> rect = outputRect();
        if (rect && qAbs(rect->width() - logical.width()) <= 1 &&
            qAbs(rect->height() - logical.height()) <= 1)
            return true;
        QThread::msleep(50);
    }
    return false;
}

std::optional<QJsonDocument> SwayServer::ask(const QString &type) const {
    if (ipc_.isEmpty())
        return std::nullopt;
    QProcess message;
    message.start(QStringLiteral("/usr/bin/swaymsg"),
                  {QStringLiteral("-s"), ipc_, QStringLiteral("-r"), QStringLiteral("-t"), type});
    // Also false when swaymsg could not be started, so a missing program and a late answer both
    // end as no answer.
    if (!message.waitForFinished(kAskLimitMs)) {
        message.kill();
        message.waitForFinished(kAskLimitMs);
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message.readAllStandardOutput(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

std::optional<QRect> SwayServer::outputRect() const {
    const std::optional<QJsonDocument> outputs = ask(QStringLiteral("get_outputs"));
    if (!outputs || outputs->array().isEmpty())
        return std::nullopt;
    // The first output is enough, as the configuration sets up a single one.
    return rectOf(outputs->array().first().toObject().value(QStringLiteral("rect")));
}

std::optional<SwayServer::Node> SwayServer::windowNode(const QString &title) const {
    const std::optional<QJsonDocument> tree = ask(QStringLiteral("get_tree"));
    if (!tree)
        return std::nullopt;
    std::optional<Node> found;
    // Held in a std::function because the lambda calls itself for the children.
    const std::function<void(const QJsonObject &)> walk = [&](const QJsonObject &node) {
        // Workspaces and plain containers have names too but no pid, which reads as 0, so the pid
        // test leaves just real windows. The walk does not stop at a match: with two windows of
        // one title, the later one in the tree wins, so tests need distinct titles.
        if (node.value(QStringLiteral("name")).toString() == title &&
            node.value(QStringLiteral("pid")).toInt() > 0)
            found = Node{rectOf(node.value(QStringLiteral("rect"))),
                         rectOf(node.value(QStringLiteral("window_rect"))),
                         rectOf(node.value(QStringLiteral("deco_rect")))};
        // Floating windows, such as dialogs, hang in a list of their own beside the tiled ones, so
        // both lists are searched.
        for (const QString &key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
            for (const QJsonValue &child : node.value(key).toArray())
                walk(child.toObject());
    };
    walk(tree->object());
    return found;
}

std::optional<QRect> SwayServer::windowRect(const QString &title) const {
    const auto node = windowNode(title);
    if (!node)
        return std::nullopt;
    // The content rectangle is relative to the window's own: a window at 100,50 with content at
    // 2,2 gives 102,52 on the output.
    return node->content.translated(node->rect.topLeft());
}

std::optional<QRect> SwayServer::frameRect(const QString &title) const {
    const auto node = windowNode(title);
    if (!node)
        return std::nullopt;
    // sway's rectangle of a window holds its borders; its title bar stands right above it.
    return node->rect.adjusted(0, -node->title.height(), 0, 0);
}

std::optional<QRect> SwayServer::workspaceRect() const {
    const std::optional<QJsonDocument> workspaces = ask(QStringLiteral("get_workspaces"));
    if (!workspaces || workspaces->array().isEmpty())
        return std::nullopt;
    // Takes the first workspace listed. Its rectangle is already less the bar, unlike that of
    // outputRect().
    return rectOf(workspaces->array().first().toObject().value(QStringLiteral("rect")));
}
