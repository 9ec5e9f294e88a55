/*
 * Runs no process: each request is recorded, then answered with the result scripted for its
 * program, whatever the arguments. A program without a script yields only an error text.
 */
#include "Platform/FakeProcessRunner.h"

#include <QMutexLocker>

namespace {
void deliverLines(const QByteArray &data, const std::function<void(const QByteArray &)> &onLine) {
    if (!onLine || data.isEmpty())
        return;
    QList<QByteArray> lines = data.split('\n');
    // Output ending in a line break splits into one empty piece too many: "a\nb\n" gives "a", "b"
    // and "", and only the first two are delivered.
    if (lines.last().isEmpty())
        lines.removeLast();
    for (const QByteArray &line : lines)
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
    // The lock is released by now, so a callback may call this runner again without deadlocking on
    // the non-recursive mutex.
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
