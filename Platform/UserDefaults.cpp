/*
 * Keeps one domain's values in memory, with registered fallbacks beside them, and writes changes
 * through to the storage. Values are reduced to a small set of types on the way in, whether
 * loaded, registered or set, and the typed readers rely on that. A read copies the effective value
 * under the mutex and converts it after the lock is released. A write changes memory and storage
 * under one lock and emits its signal only once the lock is gone.
 */
#include "QuorLog/Log.h"

#include "Platform/UserDefaults.h"

#include "Platform/PlistDefaultsStorage.h"

#include <QLocale>
#include <QMutexLocker>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace {

const QString kUserDefaultsCategory = QStringLiteral("settings");

bool isSpace(QChar c) {
    return c.isSpace();
}

// Brings a value to the few types a property list holds, or an invalid QVariant when it cannot.
QVariant normalized(const QVariant &value) {
    // Integers become qint64 and floating-point values double, so later type checks have few cases
    // to tell apart.
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        // Only values above the qint64 maximum stay unsigned; smaller ones share the signed type
        // of the other integers.
        const quint64 v = value.toULongLong();
        if (v > quint64(std::numeric_limits<qint64>::max()))
            return QVariant(v);
        return QVariant(qint64(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QDateTime: {
        // The property-list file keeps whole seconds; holding the same in memory means a value
        // reads the same before and after a restart.
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return {};
        const qint64 msecs = date.toMSecsSinceEpoch();
        // Rounds down, also before 1970, where integer division alone would round towards zero:
        // -1500 ms gives -1, less 1 for the negative remainder, so -2 s.
        const qint64 secs = msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0);
        return QVariant(QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        // A string list comes out as a QVariantList too, the one type arrayForKey() accepts. One
        // item that cannot be held refuses the whole list instead of leaving a gap; an empty list
        // is fine.
        QVariantList list;
        for (const QVariant &item : value.toList()) {
            const QVariant n = normalized(item);
            if (!n.isValid())
                return {};
            list.append(n);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap: {
        // As with lists, one unusable value, at whatever depth, refuses the whole map.
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it) {
            const QVariant n = normalized(it.value());
            if (!n.isValid())
                return {};
            map.insert(it.key(), n);
        }
        return QVariant(map);
    }
    default:
        return {};
    }
}

// Also names types that normalized() replaces, because the static conversions can be handed a
// QVariant that never went through it.
bool isNumber(const QVariant &value) {
    const int type = value.typeId();
    return type == QMetaType::Bool || type == QMetaType::LongLong || type == QMetaType::ULongLong ||
           type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::UInt ||
           type == QMetaType::Float || type == QMetaType::Long || type == QMetaType::ULong;
}

// Converting a double outside the qint64 range is undefined in C++, so the limits are tested
// before the cast. NaN needs its own test first, since it compares false with both limits. A
// fraction is cut off: 2.9 gives 2 and -2.9 gives -2.
qint64 clampToInteger(double value) {
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

// The leading decimal integer of a text after white space: "12abc" gives 12, "abc" 0; clamped.
qint64 leadingInteger(const QString &text) {
    qsizetype i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // The digits are gathered unsigned, which leaves room for the magnitude of the lowest qint64,
    // one more than that of the highest.
    quint64 magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        const int digit = text[i].unicode() - '0';
        // Tests before multiplying, so the sum cannot wrap: after 1844674407370955161 a digit 5
        // still fits in 64 bits, a 6 does not. Once set, the flag decides the result, whatever
        // digits follow.
        if (magnitude > (std::numeric_limits<quint64>::max() - quint64(digit)) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + quint64(digit);
    }
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    if (overflow || magnitude > limit)
        magnitude = limit;
    // The lowest value is returned directly, because its magnitude does not fit in a qint64 to be
    // negated.
    if (negative)
        return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}

// The leading decimal floating-point number of a text after white space, else 0.
double leadingDouble(const QString &text) {
    qsizetype i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    const qsizetype start = i;
    // Moves i past a run of digits and tells how many there were.
    auto digits = [&] {
        qsizetype n = 0;
        while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
            ++i;
            ++n;
        }
        return n;
    };
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    // Counts digits on both sides of the point together, so ".5" is a number while "." or a lone
    // sign is not.
    qsizetype mantissa = digits();
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return 0.0;
    // The end moves past an exponent only when it has digits: "3e+" is read as 3, "2e5x" as
    // 200000.
    qsizetype end = i;
    if (i < text.size() && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            ++i;
        if (digits() > 0)
            end = i;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(text.mid(start, end - start), &ok);
    if (ok)
        return value;
    // Out of range: the sign decides which infinity.
    return text.mid(start, 1) == QLatin1String("-") ? -HUGE_VAL : HUGE_VAL;
}

} // namespace

// The storage is used at once and must not be null. It is read in full here; later reads of values
// come from memory alone.
UserDefaults::UserDefaults(const QString &domain, std::shared_ptr<DefaultsStorage> storage, QObject *parent)
    : QObject(parent), domain_(domain), storage_(std::move(storage)) {
    const DefaultsStorage::LoadResult loaded = storage_->load();
    // A failed load leaves an empty but usable object, whose readers fall back to the registered
    // defaults.
    if (!loaded.ok) {
        Log::shared().error(kUserDefaultsCategory,
                            QStringLiteral("user defaults \"%1\" could not be read, starting empty: %2")
                                .arg(domain_, loaded.errorText));
        return;
    }
    for (auto it = loaded.values.cbegin(); it != loaded.values.cend(); ++it) {
        const QVariant n = normalized(it.value());
        if (n.isValid())
            stored_.insert(it.key(), n);
    }
}

std::shared_ptr<UserDefaults> UserDefaults::openStandard(const QString &domain) {
    return std::make_shared<UserDefaults>(domain, std::make_shared<PlistDefaultsStorage>(domain));
}

// A value that cannot be held removes the key's earlier registered default. No changed signal is
// sent, even where the effective value becomes a different one.
void UserDefaults::registerDefaults(const QVariantMap &defaults) {
    QMutexLocker lock(&mutex_);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        const QVariant n = normalized(it.value());
        if (n.isValid())
            registered_.insert(it.key(), n);
        else
            registered_.remove(it.key());
    }
}

// The presence of the key decides, not its value: a stored false, 0 or empty string still hides
// the registered default. The result is a copy, so callers can work on it without the lock.
QVariant UserDefaults::effectiveValue(const QString &key) const {
    QMutexLocker lock(&mutex_);
    const auto it = stored_.constFind(key);
    if (it != stored_.cend())
        return it.value();
    return registered_.value(key);
}

QVariant UserDefaults::object(const QString &key) const {
    return effectiveValue(key);
}

// Stays false for a key that has only a registered default.
bool UserDefaults::hasStoredValue(const QString &key) const {
    QMutexLocker lock(&mutex_);
    return stored_.contains(key);
}

bool UserDefaults::boolValue(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0.0;
    case QMetaType::QString: {
        // White space, an optional sign and leading zeros are skipped; then Y, T or 1-9 mean true.
        const QString text = value.toString();
        qsizetype i = 0;
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            ++i;
        while (i < text.size() && text[i] == QLatin1Char('0'))
            ++i;
        if (i >= text.size())
            return false;
        // Only this one character is judged: "-007" is true by its 7, while "0.5" is false because
        // a point follows the zero.
        const QChar c = text[i];
        return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') ||
               c == QLatin1Char('t') || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
    }
    default:
        if (isNumber(value))
            return value.toULongLong() != 0 || value.toLongLong() != 0;
        return false;
    }
}

// Gives 0 for what has no integer reading, such as data, dates, lists, maps and the invalid value
// of an unknown key. Numbers out of range are clamped, not wrapped.
qint64 UserDefaults::integerValue(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return clampToInteger(value.toDouble());
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const quint64 v = value.toULongLong();
        return v > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                               : qint64(v);
    }
    case QMetaType::QString:
        return leadingInteger(value.toString());
    default:
        if (isNumber(value))
            return value.toLongLong();
        return 0;
    }
}

double UserDefaults::doubleValue(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::QString:
        return leadingDouble(value.toString());
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // Read as unsigned, so that values above the qint64 maximum do not turn negative; large
        // ones are rounded to what a double can hold.
        return double(value.toULongLong());
    default:
        if (isNumber(value))
            return value.toDouble();
        return 0.0;
    }
}

// Gives text for strings and numbers only; data, dates, lists, maps and an invalid value give
// nothing.
std::optional<QString> UserDefaults::stringValue(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest digits that read back as the same double, so 0.1 gives "0.1" and not a long
        // tail.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return QString::number(value.toULongLong());
    default:
        if (isNumber(value))
            return QString::number(value.toLongLong());
        return std::nullopt;
    }
}

// A key with neither a stored nor a registered value reads as false here, and as 0, 0.0 or nothing
// in the three readers below.
bool UserDefaults::boolForKey(const QString &key) const {
    return boolValue(effectiveValue(key));
}

qint64 UserDefaults::integerForKey(const QString &key) const {
    return integerValue(effectiveValue(key));
}

double UserDefaults::doubleForKey(const QString &key) const {
    return doubleValue(effectiveValue(key));
}

std::optional<QString> UserDefaults::stringForKey(const QString &key) const {
    return stringValue(effectiveValue(key));
}

// Unlike the readers above, this one and the next three convert nothing: a value of another type,
// such as a string, gives nothing.
std::optional<QByteArray> UserDefaults::dataForKey(const QString &key) const {
    const QVariant value = effectiveValue(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

// The date comes back in UTC and in whole seconds, whatever zone and precision it was set with.
std::optional<QDateTime> UserDefaults::dateForKey(const QString &key) const {
    const QVariant value = effectiveValue(key);
    if (value.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return value.toDateTime();
}

// Also serves values set as a QStringList, which are held as a QVariantList.
std::optional<QVariantList> UserDefaults::arrayForKey(const QString &key) const {
    const QVariant value = effectiveValue(key);
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return value.toList();
}

std::optional<QVariantMap> UserDefaults::dictionaryForKey(const QString &key) const {
    const QVariant value = effectiveValue(key);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

// The caller holds mutex_ and has already changed stored_, since the key's presence there decides
// between writing and removing it. If this object holds a=1 and b=2, sets a to 5, and the file
// meanwhile has b=3, then a=5 and b=3 are saved; stored_ itself keeps b=2.
void UserDefaults::persistLocked(const QString &key) {
    // Another program (the role command, a second tool) may have stored values since this domain was
    // read: only this key goes onto what the file holds now, so theirs stay.
    DefaultsStorage::LoadResult current = storage_->load();
    if (!current.ok) {
        Log::shared().error(kUserDefaultsCategory,
                            QStringLiteral("user defaults \"%1\" could not be read again before saving, so "
                                           "this copy's own values are saved: %2")
                                .arg(domain_, current.errorText));
        current.values = stored_;
    }
    if (const auto it = stored_.constFind(key); it != stored_.cend())
        current.values.insert(key, it.value());
    else
        current.values.remove(key);
    // A failed save is logged and not reported to the caller; the new value stays in memory and
    // goes on being read.
    const OperationResult result = storage_->save(current.values);
    if (!result.ok)
        Log::shared().error(
            kUserDefaultsCategory,
            QStringLiteral("user defaults \"%1\" not saved: %2").arg(domain_, result.errorText));
}

void UserDefaults::set(const QString &key, const QVariant &value) {
    if (!value.isValid()) {
        remove(key);
        return;
    }
    // A refused value leaves the key's earlier value in place and sends no signal.
    const QVariant n = normalized(value);
    if (!n.isValid()) {
        Log::shared().error(
            kUserDefaultsCategory,
            QStringLiteral("user defaults \"%1\": key \"%2\" not set, type %3 cannot be stored")
                .arg(domain_, key, QString::fromLatin1(value.typeName())));
        return;
    }
    {
        // Memory and storage change under the same lock, so writes from several threads reach the
        // storage in the order they were made in memory.
        QMutexLocker lock(&mutex_);
        stored_.insert(key, n);
        persistLocked(key);
    }
    // Sent after the lock is released: the mutex is not recursive, so a directly connected slot
    // that reads a value would otherwise deadlock. It is sent even when the value is the same as
    // before or the save failed.
    Q_EMIT changed(key);
}

void UserDefaults::remove(const QString &key) {
    {
        QMutexLocker lock(&mutex_);
        // The storage is touched only when this object held the key, but the signal below goes out
        // either way. Afterwards the key reads as its registered default, if it has one.
        if (stored_.remove(key) > 0)
            persistLocked(key);
    }
    Q_EMIT changed(key);
}

void UserDefaults::removeDomain() {
    QStringList keys;
    {
        QMutexLocker lock(&mutex_);
        // The names are copied before the map is cleared, because the signals go out later, once
        // the lock is released.
        keys = stored_.keys();
        stored_.clear();
        // If erasing fails, the values are still gone from memory and the signals are still sent.
        const OperationResult result = storage_->erase();
        if (!result.ok)
            Log::shared().error(
                kUserDefaultsCategory,
                QStringLiteral("user defaults \"%1\" not removed: %2").arg(domain_, result.errorText));
    }
    for (const QString &key : keys)
        Q_EMIT changed(key);
}

// Returns a copy, without the registered defaults, that later changes do not affect.
QVariantMap UserDefaults::storedValues() const {
    QMutexLocker lock(&mutex_);
    return stored_;
}
