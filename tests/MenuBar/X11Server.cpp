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
    int tries = 0;
    for (int number = 91; number <= 140 && tries < 8; ++number) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(number);
        if (QFileInfo::exists(socket) || QFileInfo::exists(lock))
            continue;
        ++tries;
        auto process = std::make_unique<QProcess>();
        process->setProgram(kXvfb);
        process->setArguments({QStringLiteral(":%1").arg(number), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1280x800x24"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                               QStringLiteral("-noreset")});
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start();
        if (!process->waitForStarted(5000))
            continue;
        QElapsedTimer timer;
        timer.start();
        bool ready = false;
        while (timer.elapsed() < 5000) {
            if (process->state() != QProcess::Running)
                break;
            if (QFileInfo::exists(socket)) {
                ready = true;
                break;
            }
            QThread::msleep(20);
        }
        if (!ready) {
            process->kill();
            process->waitForFinished(2000);
            continue;
        }
        process_ = std::move(process);
        display_ = QStringLiteral(":%1").arg(number);
        return true;
    }
    return false;
}
