#include "X11Server.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace {

const QString kXvfb = QStringLiteral("/usr/bin/Xvfb");

} // namespace

X11Server &X11Server::shared() {
    static X11Server server;
    return server;
}

X11Server::~X11Server() {
    if (!process_)
        return;
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(2000);
    }
}

bool X11Server::start() {
    if (process_)
        return true;
    if (!QFileInfo(kXvfb).isExecutable())
        return false;
    // Xvfb picks a free display itself and writes its number to standard output once it listens:
    // choosing one here raced with test programs started at the same time, which then shared one
    // server and lost it when the other test ended.
    auto process = std::make_unique<QProcess>();
    process->setProgram(kXvfb);
    process->setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-noreset")});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(60000))
        return false;
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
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
    display_ = QStringLiteral(":%1").arg(number);
    return true;
}
