/*
 * Words and colours the run history from the records passed in and keeps no state. Small helpers
 * give the totals, the duration and the marks. linePieces() puts a run's line together from totals
 * and duration, and lineText() joins those same pieces, so the coloured and the plain form have
 * the same wording.
 */
#include "App/RunTexts.h"

#include "App/BackupHealth.h"
#include "Records/TimeTexts.h"
#include "Records/ByteCountText.h"

#include <limits>

namespace RunTexts {

namespace {

// Stops at the largest value, since signed overflow is undefined. The test subtracts instead of
// adding, so it cannot overflow itself: with a at the maximum and b at 1, a is greater than
// maximum - 1 and the maximum is returned. Only the upper end is guarded.
qint64 saturatingSum(qint64 a, qint64 b) {
    if (b > 0 && a > std::numeric_limits<qint64>::max() - b)
        return std::numeric_limits<qint64>::max();
    return a + b;
}

// Only exactly 1 is singular, so 0 gives "0 errors".
QString plural(qint64 count, const QString &word) {
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

Mark lineMark(const RunRecord &run) {
    // Tested before success, so a stopped run gets the neutral mark whatever it copied or failed
    // at.
    if (run.stopped)
        return {QStringLiteral("stop.circle.fill"), Tint::secondary};
    return summaryMark(run);
}

Mark summaryMark(const RunRecord &run) {
    if (!BackupHealth::isSuccessful(run))
        return {QStringLiteral("exclamationmark.triangle.fill"), Tint::orange};
    return {QStringLiteral("checkmark.circle.fill"), Tint::green};
}

qint64 totalDeleted(const RunRecord &run) {
    qint64 sum = 0;
    for (const RunRecord::Source &source : run.sources)
        sum = saturatingSum(sum, source.deleted);
    return sum;
}

qint64 totalErrors(const RunRecord &run) {
    qint64 sum = 0;
    for (const RunRecord::Source &source : run.sources)
        sum = saturatingSum(sum, source.errors);
    return sum;
}

double duration(const RunRecord &run) {
    // A run without a valid start or end has no length to measure and counts as 0 seconds.
    if (!run.started.isValid() || !run.ended.isValid())
        return 0;
    // Milliseconds survive as the fraction, which the hundredths display needs: 1500 ms give 1.5.
    return double(run.started.msecsTo(run.ended)) / 1000.0;
}

QList<Piece> linePieces(const RunRecord &run, const QDateTime &now, bool hundredths) {
    QList<Piece> pieces;
    pieces.append({TimeTexts::dayTimeSecondsText(run.started, now, hundredths), Tint::plain});
    pieces.append({run.trigger, Tint::secondary});
    // This dot is a piece of its own in a fainter tint. The later pieces carry their dot
    // themselves, so leaving out the deletions or errors leaves no stray separator.
    pieces.append({QStringLiteral("·"), Tint::tertiary});
    pieces.append({QString::number(run.totalCopied()) + QStringLiteral(" copied (") +
                       ByteCountText::fileSize(run.totalCopiedBytes()) + QLatin1Char(')'),
                   Tint::plain});
    if (const qint64 deleted = totalDeleted(run); deleted >= 1)
        pieces.append(
            {QStringLiteral("· ") + QString::number(deleted) + QStringLiteral(" deleted"), Tint::secondary});
    if (const qint64 errors = totalErrors(run); errors >= 1)
        pieces.append({QStringLiteral("· ") + plural(errors, QStringLiteral("error")), Tint::orange});
    pieces.append(
        {QStringLiteral("· ") + TimeTexts::durationText(duration(run), hundredths), Tint::secondary});
    return pieces;
}

QString lineText(const RunRecord &run, const QDateTime &now, bool hundredths) {
    QStringList texts;
    for (const Piece &piece : linePieces(run, now, hundredths))
        texts << piece.text;
    return texts.join(QLatin1Char(' '));
}

Piece sourceLine(const RunRecord::Source &source) {
    // A failure replaces the counts altogether, so files copied before it do not show in this
    // line.
    if (source.failure)
        return {source.name + QStringLiteral(": FAILED — ") + *source.failure, Tint::red};
    const QString text = source.name + QStringLiteral(": ") + QString::number(source.copied) +
                         QStringLiteral(" copied (") + ByteCountText::fileSize(source.copiedBytes) +
                         QStringLiteral("), ") + QString::number(source.unchanged) +
                         QStringLiteral(" unchanged, ") + QString::number(source.tooNew) +
                         QStringLiteral(" too new, ") + QString::number(source.deleted) +
                         QStringLiteral(" deleted, ") + plural(source.errors, QStringLiteral("error"));
    // Only errors change the colour; files that were too new or unchanged do not.
    return {text, source.errors == 0 ? Tint::secondary : Tint::orange};
}

QString detailFooter(const RunRecord &run, bool hundredths) {
    return QStringLiteral("Started ") +
           TimeTexts::timeText(run.started, TimeTexts::DateStyle::abbreviated, hundredths) +
           QStringLiteral(", took ") + TimeTexts::durationText(duration(run), hundredths) + QLatin1Char('.');
}

bool hasRecentCopies(const QList<RunRecord> &records, const QDateTime &now) {
    // The window is 14 × 86,400 = 1,209,600 seconds. The comparison is strict, so a run that ended
    // exactly that long ago is outside it, and the loop depends on no order of the records.
    const QDateTime cutoff = now.addSecs(-chartWindowSeconds);
    for (const RunRecord &record : records) {
        if (record.ended > cutoff && record.totalCopied() >= 1)
            return true;
    }
    return false;
}

std::optional<QString> lastRunText(const QList<RunRecord> &records, const QDateTime &now, bool hundredths) {
    if (records.isEmpty())
        return std::nullopt;
    // Takes the first record without comparing dates, so callers must pass the history newest
    // first.
    const RunRecord &newest = records.first();
    return QStringLiteral("Last: ") + TimeTexts::dayTimeSecondsText(newest.started, now, hundredths) +
           QStringLiteral(" · ") + QString::number(newest.totalCopied()) + QStringLiteral(" copied");
}

} // namespace RunTexts
