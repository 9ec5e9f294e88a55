#pragma once

#include "Records/RunRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// A start that was refused before the application ran, as the run history keeps it: one record with
// one source, named after the application, whose failure says why. The copy that ran next reads it back
// from the same history, so nothing but the history is written while it is unknown whether a copy runs.
namespace RefusedStart {

// Shown as "Kestrune: FAILED — did not start — …" among the recent runs.
inline const QString failurePrefix = QStringLiteral("did not start — ");
// The trigger of a start by the login entry; the daily job's is "schedule".
inline const QString loginTrigger = QStringLiteral("login");

RunRecord record(const QDateTime &at, const QString &trigger, const QString &appName, const QString &words);

// The failure text ("did not start — …") of the newest record when that record is a refused start by
// `trigger` made after `since` (any time when there is none); nothing otherwise.
std::optional<QString> latest(const QList<RunRecord> &newestFirst, const QString &trigger,
                              const std::optional<QDateTime> &since);

} // namespace RefusedStart
