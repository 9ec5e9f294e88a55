/*
 * Looks up a result by program path alone, then replays its output through the request's line
 * callbacks before returning it. All standard output lines come before any standard error lines,
 * whatever order a real process would interleave them in.
 */
#include "Platform/FakeProcessRunner.h"

#include <QMutexLocker>

namespace {
// Lines as the real runner cuts them: at "\n", "\r" or "\r\n".
void deliverLines(const QByteArray &data, const std::function<void(const QByteArray &)> &onLine) {
    if (!onLine || data.isEmpty())
        return;
    QByteArray line;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (c != '\n' && c != '\r') {
            line.append(c);
            continue;
        }
        // Skips the second half of a "\r\n" pair, so "a\r\nb" gives "a" and "b" without an empty
        // line between.
        if (c == '\r' && i + 1 < data.size() && data.at(i + 1) == '\n')
            ++i;
        onLine(line);
        line.clear();
    }
    if (!line.isEmpty())
        onLine(line);
}
} // namespace

ProcessResult FakeProcessRunner::run(const ProcessRequest &request) {
    ProcessResult result;
    {
        QMutexLocker lock(&mutex_);
        requests_.append(request);
        const auto it = scripts_.constFind(request.program);
        if (it == scripts_.cend()) {
            result.errorText = QStringLiteral("no scripted result for %1").arg(request.program);
            return result;
        }
        result = it.value();
    }
    // The mutex is already released here, so a callback may call back into this runner.
    deliverLines(result.standardOutput, request.onOutputLine);
    deliverLines(result.standardError, request.onErrorLine);
    return result;
}

void FakeProcessRunner::script(const QString &program, const ProcessResult &result) {
    QMutexLocker lock(&mutex_);
    scripts_.insert(program, result);
}

QList<ProcessRequest> FakeProcessRunner::requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
}
