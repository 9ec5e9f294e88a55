// The text a stamp layer prints for one produced page (declared on QuorStampLayer in QuorTemplate.h).
#include "QuorCore/QuorTemplate.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// A file name cut at its extension dot. The base keeps any folders, and the extension comes
// without the dot.
struct SplitName {
    QString base;
    QString extension;
};

// The extension is what follows the last "." of the last path component; a leading dot (a hidden
// file) or a trailing one makes no extension.
SplitName splitExtension(const QString &name) {
    // Without a slash lastIndexOf gives -1, so the component starts at 0.
    const qsizetype componentStart = name.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Also covers a name with no dot (-1) and a dot in a folder: in "a.b/photo" the dot is at 1
    // and the component starts at 4, so there is no extension.
    if (dot <= componentStart || dot == name.size() - 1)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

// The width is a minimum: 7 at width 2 gives "07", while 2024 at width 1 stays "2024".
QString padded(qint64 value, qsizetype width) {
    return QStringLiteral("%1").arg(value, int(width), 10, QLatin1Char('0'));
}

// Formats a Unicode date pattern (the subset of fields the stamps use: era-less years, months, days,
// weekdays, hours, minutes, seconds and the AM/PM marker) in the user's locale and time zone.
QString formatUnicodePattern(const QDateTime &moment, const QString &pattern) {
    const QLocale locale;
    const QDateTime local = moment.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    QString out;
    qsizetype i = 0;
    // Each round consumes a quoted text, a single character that is not a letter, or a whole run
    // of one letter.
    while (i < pattern.size()) {
        const QChar ch = pattern[i];
        if (ch == QLatin1Char('\'')) {
            // Two quotes in a row outside quoted text stand for one printed quote.
            if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('\'')) {
                out += QLatin1Char('\'');
                i += 2;
                continue;
            }
            // Quoted text is copied without reading its letters as fields, and a doubled quote
            // inside it prints one: 'o''clock' gives o'clock.
            qsizetype j = i + 1;
            while (j < pattern.size()) {
                if (pattern[j] == QLatin1Char('\'')) {
                    if (j + 1 < pattern.size() && pattern[j + 1] == QLatin1Char('\'')) {
                        out += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                out += pattern[j++];
            }
            // Steps past the closing quote. If there was none, the text ran to the end of the
            // pattern and the loop stops.
            i = j + 1;
            continue;
        }
        if (!((ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) ||
              (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')))) {
            out += ch;
            ++i;
            continue;
        }
        // The length of the run picks the minimum digits or the form of the name, so "d" and "dd"
        // differ only in padding.
        qsizetype count = 1;
        while (i + count < pattern.size() && pattern[i + count] == ch)
            ++count;
        i += count;
        const auto nameFormat = [count] {
            return count >= 5   ? QLocale::NarrowFormat
                   : count == 4 ? QLocale::LongFormat
                                : QLocale::ShortFormat;
        };
        switch (ch.unicode()) {
        case u'y':
            // Exactly two letters give the last two digits, 2024 as "24"; other lengths give the
            // full year.
            out += count == 2 ? padded(date.year() % 100, 2) : padded(date.year(), count);
            break;
        case u'M':
        case u'L':
            // One or two letters print the number, three or more the name: March is "3", "03" or,
            // in English, "Mar".
            out += count >= 3 ? locale.monthName(date.month(), nameFormat()) : padded(date.month(), count);
            break;
        case u'd':
            out += padded(date.day(), count);
            break;
        case u'E':
            out += locale.dayName(date.dayOfWeek(), nameFormat());
            break;
        case u'h':
            // On the 12-hour clock both 0 and 12 show as 12, and 13 shows as 1.
            out += padded(time.hour() % 12 == 0 ? 12 : time.hour() % 12, count);
            break;
        case u'H':
            out += padded(time.hour(), count);
            break;
        case u'm':
            out += padded(time.minute(), count);
            break;
        case u's':
            out += padded(time.second(), count);
            break;
        case u'a':
            // The run length does not matter here; "aa" prints the marker once.
            out += time.hour() < 12 ? locale.amText() : locale.pmText();
            break;
        default:
            // A letter with no field of its own is printed as written, as often as it stood in the
            // pattern.
            out += QString(count, ch);
            break;
        }
    }
    return out;
}

// Removes the image number, an underscore with digits at the end of the base, and the extension,
// as asked. "smith_12_0042.jpg" becomes "smith_12.jpg", or "smith_12" with both hidden; only the
// last group goes.
std::optional<QString> shapedFilename(const QString &filename, bool hideExtension, bool hideImageNumber) {
    const SplitName split = splitExtension(filename);
    if (hideImageNumber) {
        static const QRegularExpression imageNumber(QStringLiteral("_[0-9]+$"));
        const QRegularExpressionMatch match = imageNumber.match(split.base);
        if (match.hasMatch()) {
            const QString stem = split.base.left(match.capturedStart(0));
            if (hideExtension || split.extension.isEmpty())
                return stem;
            return stem + QLatin1Char('.') + split.extension;
        }
    }
    return hideExtension ? split.base : filename;
}

// Picks one underscore-separated part of the base by letter. For "smith_anna_03.jpg" the token
// "customfilenamepart_b" selects index 1, "anna". Empty parts count, so "a__b" has an empty second
// part.
std::optional<QString> filenamePart(const QString &token, const std::optional<QString> &filename) {
    if (!filename)
        return std::nullopt;
    const QStringList parts = splitExtension(*filename).base.split(QLatin1Char('_'));
    QString selector = token;
    selector.remove(QStringLiteral("customfilenamepart_"));
    static const QStringList selectors = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                          QStringLiteral("d"), QStringLiteral("e")};
    const qsizetype index = selectors.indexOf(selector);
    // An unknown selector gives -1, and a letter beyond the last part is out of range; both yield
    // nothing.
    if (index < 0 || index >= parts.size())
        return std::nullopt;
    return parts[index];
}

} // namespace

// Style names are compared with exact case; the result is a pattern for formatUnicodePattern.
std::optional<QString> QuorStampLayer::dateFormat(const QString &style) {
    if (style == QLatin1String("shortDate"))
        return QStringLiteral("MM-dd-yyyy");
    if (style == QLatin1String("abrevDate"))
        return QStringLiteral("EEE, MMM d, yyyy");
    if (style == QLatin1String("longDate"))
        return QStringLiteral("EEEE, MMMM d, yyyy");
    return std::nullopt;
}

// Looks up the value for the key, ignoring its case, and puts the prefix before it. The longer
// keys are matched by how they begin, so several spellings share one value.
std::optional<QString> QuorStampLayer::resolvedText(const QuorStampContext &context) const {
    const QString token = key.toLower();
    std::optional<QString> value;
    if (token == QLatin1String("filename")) {
        if (context.filename)
            value = shapedFilename(*context.filename, hideExtension, hideImageNumber);
    } else if (token == QLatin1String("date")) {
        const std::optional<QString> pattern = dateFormat(stringFormat);
        // A format that is no known style is printed itself, as fixed text and not as a pattern.
        value = pattern ? formatUnicodePattern(context.now, *pattern) : stringFormat;
    } else if (token == QLatin1String("time")) {
        // At 15:04:05 an English locale prints "3:04:05 PM".
        value = formatUnicodePattern(context.now, QStringLiteral("h:mm:ss aa"));
    } else if (token == QLatin1String("groupcode")) {
        value = context.groupCode;
    } else if (token.startsWith(QLatin1String("package"))) {
        value = context.packageName;
    } else if (token.startsWith(QLatin1String("template"))) {
        value = context.templateName;
    } else if (token.startsWith(QLatin1String("customfilenamepart"))) {
        value = filenamePart(token, context.filename);
    }
    // With no value the prefix is not printed alone, but a value that is present and empty still
    // yields the prefix.
    if (!value)
        return std::nullopt;
    return prefixString + *value;
}
