/*
 * Turns the text given for a setting into a typed value and moves such values in and out of the
 * map of stored ones. find() picks the entry for a key, parse() gives either the value or a
 * refusal worded with takes(), and storeIn() and storedIn() use the entry's own functions when it
 * has them, or its plain key otherwise.
 */
#include "App/SettableDefault.h"

#include <algorithm>

// The result points into `list`, so it holds only while that list lives unchanged. The first entry
// wins when a key occurs twice.
const SettableDefault *SettableDefault::find(const QList<SettableDefault> &list, const QString &key) {
    for (const SettableDefault &entry : list)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

std::variant<QVariant, QString> SettableDefault::parse(const QString &text) const {
    // One arg() call fills all three places, so a "%1" typed in `text` stays as it is.
    const QString refused = QStringLiteral("%1 takes %2, not \"%3\"").arg(key, takes(), text);
    switch (kind) {
    case Kind::choice:
        if (choices.contains(text))
            return QVariant(text);
        return refused;
    case Kind::boolean:
        if (text == QLatin1String("true"))
            return QVariant(true);
        if (text == QLatin1String("false"))
            return QVariant(false);
        return refused;
    case Kind::wholeNumber: {
        // Plain digits only: a sign, spaces, grouping or a fraction would be read otherwise by someone.
        const bool digits =
            !text.isEmpty() && text.size() <= 18 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            });
        // At most 18 digits fit a qint64, so the conversion cannot overflow; "007" gives 7.
        const qint64 number = digits ? text.toLongLong() : minimum - 1;
        if (!digits || number < minimum || number > maximum)
            return refused;
        return QVariant(number);
    }
    }
    return refused;
}

QString SettableDefault::takes() const {
    switch (kind) {
    case Kind::choice: {
        // A single choice stands alone and an empty list gives an empty text; a, b and c become
        // "a, b or c".
        if (choices.size() < 2)
            return choices.value(0);
        return choices.mid(0, choices.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") +
               choices.last();
    }
    case Kind::boolean:
        return QStringLiteral("true or false");
    case Kind::wholeNumber:
        break;
    }
    return QStringLiteral("a whole number from %1 to %2").arg(minimum).arg(maximum);
}

QString SettableDefault::listText(const QList<SettableDefault> &list) {
    QStringList lines;
    for (const SettableDefault &entry : list)
        lines.append(QStringLiteral("    %1: %2").arg(entry.key, entry.takes()));
    return lines.join(QLatin1Char('\n'));
}

std::optional<SettableDefault::Refusal> SettableDefault::storeIn(QVariantMap &values,
                                                                 const QVariant &value) const {
    if (write)
        return write(values, value);
    values.insert(key, value);
    return std::nullopt;
}

QVariant SettableDefault::storedIn(const QVariantMap &values) const {
    return read ? read(values) : values.value(key);
}

QString SettableDefault::valueText(const QVariant &value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}
