/*
 * Maps a run's trigger to a word and back; a new trigger needs both functions changed, or its word
 * reads back as manual.
 */
#include "App/RunTrigger.h"

QString RunTriggers::text(RunTrigger trigger) {
    switch (trigger) {
    case RunTrigger::schedule:
        return QStringLiteral("schedule");
    case RunTrigger::repeat:
        return QStringLiteral("repeat");
    // Leaves the switch for the shared return below, which gives a text in every case.
    case RunTrigger::manual:
        break;
    }
    return QStringLiteral("manual");
}

RunTrigger RunTriggers::fromText(const QString &text) {
    if (text == QLatin1String("schedule"))
        return RunTrigger::schedule;
    if (text == QLatin1String("repeat"))
        return RunTrigger::repeat;
    return RunTrigger::manual;
}
