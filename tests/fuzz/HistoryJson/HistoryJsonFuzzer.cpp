// The run history file: read the way the history store reads it, each record written and read
// again, and the totals and chart points computed from what was read.
#include "FuzzCheck.h"

#include "QuorLog/Log.h"
#include "Records/RunRecord.h"

#include <QJsonArray>
#include <QJsonDocument>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(FuzzCheck::bytes(data, size), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return 0;
    QList<RunRecord> records;
    for (const QJsonValue &value : document.array()) {
        const std::optional<RunRecord> record = RunRecord::fromJson(value);
        if (!record)
            continue;
        // Writing keeps whole seconds; after that, writing and reading change nothing.
        const std::optional<RunRecord> written = RunRecord::fromJson(record->toJson());
        FuzzCheck::require(written.has_value(), "a written record reads back");
        FuzzCheck::require(RunRecord::fromJson(written->toJson()) == written,
                           "a record survives writing and reading");
        (void)record->totalCopied();
        (void)record->totalCopiedBytes();
        records.append(*record);
    }
    (void)RunRecord::copiedBytesPoints(records);
    (void)RunRecord::copiedFilesPoints(records);
    return 0;
}
