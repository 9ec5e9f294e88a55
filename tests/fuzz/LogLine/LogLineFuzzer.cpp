// A log file read back into the log console: split into lines and each line parsed into an entry,
// the way the console loads the file at start.
#include "FuzzCheck.h"

#include "QuorLog/Log.h"
#include "QuorLog/MemoryLogSink.h"

#include <QDir>
#include <QTemporaryFile>

#include <memory>

namespace {
QTemporaryFile *logFile = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    // In memory where there is such a folder: a file on disk makes every run wait for it.
    const QString folder =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    logFile = new QTemporaryFile(folder + QStringLiteral("/kestrune-fuzz-log-XXXXXX"));
    if (!logFile->open())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    for (const QString &line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        if (const std::optional<LogEntry> entry = MemoryLogSink::parse(line))
            (void)entry->formattedLine();
    }

    logFile->resize(0);
    logFile->seek(0);
    if (logFile->write(bytes) != bytes.size() || !logFile->flush())
        std::abort();
    auto sink = std::make_shared<MemoryLogSink>(50);
    sink->load(logFile->fileName(), 80);
    FuzzCheck::require(sink->entries().size() <= 80, "no more lines are loaded than asked for");
    (void)MemoryLogSink::text(sink->entries());
    return 0;
}
