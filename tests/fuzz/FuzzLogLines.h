#pragma once

#include "FuzzCheck.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogSink.h"

#include <QStringList>

#include <memory>

// Takes the place of the log's sinks for a fuzz target: every message written while an input runs,
// so the target can check that outside text never breaks a log line.
class FuzzLogLines : public LogSink {
public:
    // Made once, in LLVMFuzzerInitialize; debug lines are written too.
    static std::shared_ptr<FuzzLogLines> install() {
        auto sink = std::make_shared<FuzzLogLines>();
        Log::shared().setSinks({sink});
        Log::shared().setMinimumLevel(LogLevel::debug);
        return sink;
    }

    void write(const LogEntry &entry) override {
        messages_ << entry.category + QLatin1Char(' ') + entry.message;
    }

    // Fails the input when a message written since the last call spans lines or holds a control.
    void requireOneLineEach() {
        for (const QString &message : std::as_const(messages_))
            FuzzCheck::require(FuzzCheck::oneLogLine(message), "outside text in a log line is escaped");
        messages_.clear();
    }

private:
    QStringList messages_;
};
