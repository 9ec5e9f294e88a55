#pragma once

#include <QString>

#include <optional>

// Whatever stops a start is said where a person sees it, never only on standard output: in the log
// (the journal, and the log file where its folder is the account's own), as a desktop notification,
// in a window when a person started the copy on a display and no other copy shows itself, and — for the
// daily job and the login entry — in the run history, which the next window shows. Runs instead of the
// application, in a process that ends with it.
class StartRefusal {
public:
    static inline const QString title = QStringLiteral("Kestrune did not start");
    static inline const QString noticeID = QStringLiteral("start");

    // `words`: what the person reads; `url`: the request the copy was started with; `noOtherCopy`: no
    // other copy is known to run, so the run history is this copy's to write and a person's start gets
    // a window. Returns the exit status.
    static int say(int argc, char *argv[], const QString &words, const std::optional<QString> &url,
                   bool noOtherCopy);

    // Whether the copy was started by the daily job.
    static bool isScheduled(const std::optional<QString> &url);
    // Whether the copy was started by the login entry, which marks its launch.
    static bool isLoginEntry();
    // Whether a window can be shown here without a display server refusing the application.
    static bool hasDisplay();
};
