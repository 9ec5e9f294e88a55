#include "LaunchedApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

QByteArray readWhole(const QString &path, qint64 from = 0) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(std::min(from, file.size())))
        return {};
    return file.readAll();
}

} // namespace

LaunchedApp::LaunchedApp(QString program, QString home, QString outputName)
    : program_(std::move(program)), home_(std::move(home)), outputPath_(QDir(home_).filePath(outputName)) {}

LaunchedApp::~LaunchedApp() {
    end();
}

bool LaunchedApp::start(const QStringList &arguments, const QProcessEnvironment &environment) {
    outputFrom_ = QFileInfo(outputPath_).size();
    process_.setProcessEnvironment(environment);
    process_.setProgram(program_);
    process_.setArguments(arguments);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(outputPath_, QIODevice::Append);
    process_.start();
    if (process_.waitForStarted(10000))
        return true;
    startError_ = process_.errorString();
    return false;
}

bool LaunchedApp::waitForEnd(std::chrono::milliseconds limit) {
    if (process_.state() == QProcess::NotRunning)
        return true;
    return process_.waitForFinished(int(limit.count()));
}

int LaunchedApp::exitCode() const {
    return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit
               ? process_.exitCode()
               : -1;
}

QString LaunchedApp::output() const {
    return QString::fromUtf8(readWhole(outputPath_, outputFrom_));
}

void LaunchedApp::end(std::chrono::milliseconds limit) {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(int(limit.count()))) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString LaunchedApp::logText() const {
    return QString::fromUtf8(
        readWhole(QDir(home_).filePath(QStringLiteral("Library/Logs/Quor/Kestrune.log"))));
}

bool LaunchedApp::waitForLog(const std::function<bool(const QString &)> &holds,
                             std::chrono::milliseconds limit, std::chrono::milliseconds step) const {
    QElapsedTimer timer;
    timer.start();
    while (!holds(logText())) {
        if (timer.elapsed() > limit.count())
            return false;
        QThread::msleep(step.count());
    }
    return true;
}

bool LaunchedApp::waitForLogLine(const QString &words, std::chrono::milliseconds limit) const {
    return waitForLog([&words](const QString &log) { return log.contains(words); }, limit);
}

std::optional<QDateTime> LaunchedApp::loggedAt(const QString &words) const {
    for (const QString &line : logText().split(QLatin1Char('\n'))) {
        if (!line.contains(words))
            continue;
        const QDateTime at = QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        return at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
    }
    return std::nullopt;
}
