/*
 * Codes run records to and from JSON and derives their totals and date points. Reading is strict
 * and goes from the outside in: the record's own fields are checked first, then its sources, and
 * one bad value gives nothing for the whole record. HistoryStore calls fromJson while loading and
 * gives up the whole list when one record fails, so a stricter check here can keep an existing
 * history from loading.
 */
#include "Records/RunRecord.h"

#include "Records/InternetDateTime.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>

#include <limits>

namespace {

// A JSON number that is a whole number a signed 64-bit integer can hold.
std::optional<qint64> integerValue(const QJsonValue &value) {
    if (!value.isDouble())
        return std::nullopt;
    // toInteger returns its argument when the number is not a whole one in range, so two different
    // defaults expose that case: 2.5 gives 0 and 1 and is refused, while a stored 0 gives 0 both
    // times.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

std::optional<QUuid> uuidValue(const QJsonValue &value) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // fromString returns a null id for text it cannot read, not an error, so the pattern has to
    // decide first. Both letter cases pass; braces do not.
    if (!value.isString() || !pattern.match(value.toString()).hasMatch())
        return std::nullopt;
    return QUuid::fromString(value.toString());
}

std::optional<QDateTime> dateValue(const QJsonValue &value) {
    if (!value.isString())
        return std::nullopt;
    return InternetDateTime::parse(value.toString());
}

qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    // A sum can only overflow when both numbers have the same sign, so the sign of b tells which
    // end was passed: the maximum plus 1 stays at the maximum.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

} // namespace

QJsonObject RunRecord::Source::toJson() const {
    QJsonObject object{
        {QStringLiteral("name"), name},
        {QStringLiteral("copied"), copied},
        {QStringLiteral("copiedBytes"), copiedBytes},
        {QStringLiteral("unchanged"), unchanged},
        {QStringLiteral("tooNew"), tooNew},
        {QStringLiteral("deleted"), deleted},
        {QStringLiteral("errors"), errors},
    };
    if (failure)
        object.insert(QStringLiteral("failure"), *failure);
    return object;
}

std::optional<RunRecord::Source> RunRecord::Source::fromJson(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!name.isString())
        return std::nullopt;
    Source source;
    source.name = name.toString();
    // Pairs each key with the member it fills in `source`. A new count needs a row here and an
    // entry in toJson; files written before it then fail to load, because an absent key is not a
    // number.
    const std::pair<const char *, qint64 *> counts[] = {
        {"copied", &source.copied}, {"copiedBytes", &source.copiedBytes}, {"unchanged", &source.unchanged},
        {"tooNew", &source.tooNew}, {"deleted", &source.deleted},         {"errors", &source.errors},
    };
    for (const auto &[key, field] : counts) {
        const auto number = integerValue(object.value(QLatin1String(key)));
        if (!number)
            return std::nullopt;
        *field = *number;
    }
    const QJsonValue failure = object.value(QStringLiteral("failure"));
    // Absent and null both mean no failure; another type refuses the source.
    if (failure.isString())
        source.failure = failure.toString();
    else if (!failure.isNull() && !failure.isUndefined())
        return std::nullopt;
    return source;
}

RunRecord RunRecord::make(const QDateTime &started, const QDateTime &ended, const QString &trigger,
                          bool stopped, const QList<Source> &sources) {
    // The values follow the declaration order of the members; started and ended have the same
    // type, so a swap would still compile.
    return RunRecord{QUuid::createUuid(), started, ended, trigger, stopped, sources};
}

QJsonObject RunRecord::toJson() const {
    QJsonArray sourceArray;
    for (const Source &source : sources)
        sourceArray.append(source.toJson());
    // Fractions of a second are lost here, so a record made with milliseconds does not equal its
    // reloaded copy.
    return QJsonObject{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("started"), InternetDateTime::format(started)},
        {QStringLiteral("ended"), InternetDateTime::format(ended)},
        {QStringLiteral("trigger"), trigger},
        {QStringLiteral("stopped"), stopped},
        {QStringLiteral("sources"), sourceArray},
    };
}

std::optional<RunRecord> RunRecord::fromJson(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = uuidValue(object.value(QStringLiteral("id")));
    const auto started = dateValue(object.value(QStringLiteral("started")));
    const auto ended = dateValue(object.value(QStringLiteral("ended")));
    const QJsonValue trigger = object.value(QStringLiteral("trigger"));
    const QJsonValue stopped = object.value(QStringLiteral("stopped"));
    const QJsonValue sourceArray = object.value(QStringLiteral("sources"));
    if (!id || !started || !ended || !trigger.isString() || !stopped.isBool() || !sourceArray.isArray())
        return std::nullopt;
    RunRecord record{*id, *started, *ended, trigger.toString(), stopped.toBool(), {}};
    for (const QJsonValue &item : sourceArray.toArray()) {
        const auto source = Source::fromJson(item);
        if (!source)
            return std::nullopt;
        record.sources.append(*source);
    }
    return record;
}

qint64 RunRecord::totalCopied() const {
    qint64 total = 0;
    for (const Source &source : sources)
        total = saturatingAdd(total, source.copied);
    return total;
}

qint64 RunRecord::totalCopiedBytes() const {
    qint64 total = 0;
    for (const Source &source : sources)
        total = saturatingAdd(total, source.copiedBytes);
    return total;
}

QString RunRecord::historyFilePath() {
    return QDir::homePath() + QStringLiteral("/Library/Application Support/Kestrune/history.json");
}

// HistoryStore offers its method of the same name only for record types that have this function,
// so renaming it takes that method away from the store.
QList<DatePoint> RunRecord::copiedBytesPoints(const QList<RunRecord> &records) {
    QList<DatePoint> points;
    points.reserve(records.size());
    for (const RunRecord &record : records)
        points.append({record.ended, record.totalCopiedBytes()});
    return points;
}

QList<DatePoint> RunRecord::copiedFilesPoints(const QList<RunRecord> &records) {
    QList<DatePoint> points;
    points.reserve(records.size());
    for (const RunRecord &record : records)
        points.append({record.ended, record.totalCopied()});
    return points;
}
