/*
 * Runs a private Xvfb process, with a window manager in it if asked, and answers questions about
 * its windows by running small X client programs and parsing what they print. start() brings up
 * the server first and learns its display number, because the window manager and the client
 * programs all reach the server through that number. A set process_ is what marks the server as
 * started, so it is cleared again when the window manager fails to come up. A query whose program
 * fails, or whose output lacks the expected numbers, yields nothing rather than a made-up
 * rectangle.
 */
#include "X11Server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

namespace {

const QString kXvfb = QStringLiteral("/usr/bin/Xvfb");
const QString kOpenbox = QStringLiteral("/usr/bin/openbox");
const QString kI3 = QStringLiteral("/usr/bin/i3");
const QString kXprop = QStringLiteral("/usr/bin/xprop");

// Asks politely first and kills only after five seconds, so a call can block for about seven.
void stop(QProcess &process) {
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace

X11Server &X11Server::shared() {
    static X11Server server;
    return server;
}

X11Server::~X11Server() {
    // The window manager is a client of the server, so it goes first. The folder holding i3's
    // configuration and socket is a member and outlives this body, so i3 has been stopped before
    // it is removed.
    if (windowManager_)
        stop(*windowManager_);
    if (process_)
        stop(*process_);
}

bool X11Server::start(const QSize &screen, bool windowManager) {
    return start(screen, windowManager ? WindowManager::openbox : WindowManager::none);
}

bool X11Server::start(const QSize &screen, WindowManager windowManager) {
    // A repeated call keeps the running server: the screen size and window manager it asks for are
    // ignored.
    if (process_)
        return true;
    const QString managerProgram = windowManager == WindowManager::i3 ? kI3 : kOpenbox;
    if (!QFileInfo(kXvfb).isExecutable() ||
        (windowManager != WindowManager::none && !QFileInfo(managerProgram).isExecutable()))
        return false;
    // Xvfb picks a free display itself and writes its number to standard output once it listens:
    // choosing one here raced with test programs started at the same time, which then shared one
    // server and lost it when the other test ended.
    auto process = std::make_unique<QProcess>();
    process->setProgram(kXvfb);
    // The default size gives "1600x1000x24", the last number being the colour depth. Without
    // -noreset the server would reset whenever its last client disconnects, which short-lived
    // client programs can cause.
    process->setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"),
                           QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                           QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(60000))
        return false;
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    // The number may arrive in pieces, so only the newline ends it: "1" followed by "2\n" is
    // display 12, not 1. A server that exits early ends the wait at once.
    while (!reply.contains('\n') && timer.elapsed() < 60000 && process->state() == QProcess::Running) {
        process->waitForReadyRead(200);
        reply += process->readAllStandardOutput();
    }
    bool isNumber = false;
    const int number = reply.trimmed().toInt(&isNumber);
    if (!reply.contains('\n') || !isNumber) {
        process->kill();
        process->waitForFinished(2000);
        return false;
    }
    process_ = std::move(process);
    // Must be set before the window manager starts, which gets it in its environment and is then
    // probed through it.
    display_ = QStringLiteral(":%1").arg(number);
    if (windowManager != WindowManager::none && !startWindowManager(windowManager)) {
        stop(*process_);
        process_.reset();
        return false;
    }
    return true;
}

bool X11Server::startWindowManager(WindowManager which) {
    auto manager = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces any inherited DISPLAY, so the manager takes over this server and not the desktop
    // the tests were started from.
    environment.insert(QStringLiteral("DISPLAY"), display_);
    manager->setProcessEnvironment(environment);
    if (which == WindowManager::i3) {
        // A configuration of its own (no wizard, its control socket in a folder of the test's, no bar
        // unless the run asks for one)
        // instead of whatever the user or the system has.
        managerFolder_ = std::make_unique<QTemporaryDir>();
        if (!managerFolder_->isValid())
            return false;
        const QString config = managerFolder_->filePath(QStringLiteral("config"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // The first line tells i3 which configuration syntax follows; otherwise it guesses from
        // the content.
        file.write(QStringLiteral("# i3 config file (v4)\nfont pango:DejaVu Sans 8\nipc-socket %1\n")
                       .arg(managerFolder_->filePath(QStringLiteral("ipc")))
                       .toUtf8());
        // Its own bar (i3bar, a dock window with a partial strut, with the tray) along the edge the run
        // names.
        const QString bar = qEnvironmentVariable("KESTRUNE_TEST_I3_BAR");
        if (bar == QLatin1String("top") || bar == QLatin1String("bottom"))
            file.write(
                QStringLiteral("bar {\n    position %1\n    status_command true\n}\n").arg(bar).toUtf8());
        // Writes out what is still buffered, so i3 finds the whole file when it starts.
        file.close();
        manager->setProgram(kI3);
        manager->setArguments({QStringLiteral("-c"), config});
    } else {
        manager->setProgram(kOpenbox);
        manager->setArguments({QStringLiteral("--sm-disable")});
    }
    manager->setStandardInputFile(QProcess::nullDevice());
    manager->setStandardOutputFile(QProcess::nullDevice());
    manager->setStandardErrorFile(QProcess::nullDevice());
    manager->start();
    if (!manager->waitForStarted(30000))
        return false;
    windowManager_ = std::move(manager);
    manager_ = which;
    // It has taken the screen once it names itself on the root window.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000 && windowManager_->state() == QProcess::Running) {
        QString text;
        // xprop can succeed while the property is still missing, so its text has to be checked as
        // well as its result.
        if (runClient(kXprop, {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, &text) &&
            text.contains(QLatin1String("window id")))
            return true;
        QThread::msleep(50);
    }
    stop(*windowManager_);
    windowManager_.reset();
    manager_ = WindowManager::none;
    return false;
}

// Blocks until the program ends, for at most about six seconds. On failure the output string is
// left untouched.
bool X11Server::runClient(const QString &program, const QStringList &arguments, QString *output) const {
    QProcess process;
    process.setProgram(program);
    process.setArguments(QStringList{QStringLiteral("-display"), display_} + arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

std::optional<QRect> X11Server::windowRect(WId window) const {
    QString text;
    if (!runClient(QStringLiteral("/usr/bin/xwininfo"), {QStringLiteral("-id"), QString::number(window)},
                   &text))
        return std::nullopt;
    const auto number = [&text](const char *label) -> std::optional<int> {
        // The match is case-sensitive, so "Width" doesn't pick up xwininfo's "Border width" line.
        // The optional minus keeps places left of or above the screen.
        const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
        const auto match = pattern.match(text);
        return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
    };
    const auto x = number("Absolute upper-left X");
    const auto y = number("Absolute upper-left Y");
    const auto width = number("Width");
    const auto height = number("Height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    return QRect(*x, *y, *width, *height);
}

std::optional<QRect> X11Server::workArea() const {
    QString text;
    if (!runClient(kXprop, {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}, &text))
        return std::nullopt;
    // The property lists x, y, width and height for each desktop in turn, and the match takes the
    // first four. "= 0, 28, 1600, 972" becomes a 1600×972 area starting 28 pixels down.
    const auto numbers =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(text);
    if (!numbers.hasMatch())
        return std::nullopt;
    return QRect(numbers.captured(1).toInt(), numbers.captured(2).toInt(), numbers.captured(3).toInt(),
                 numbers.captured(4).toInt());
}
