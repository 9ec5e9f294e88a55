/*
 * Writes and reads the text of desktop entry files. An Exec value carries two layers: execArgument
 * quotes each word for the command line, then execValue escapes the joined line as a string value.
 * Reading undoes them in reverse order, with value() removing the string escapes and splitExec
 * taking the quoting apart, so text straight from the file must pass through value() before
 * splitExec. The functions work on strings only and keep no state.
 */
#include "Platform/DesktopEntry.h"

namespace {

// Characters that the desktop-entry format requires to be quoted.
bool isReserved(QChar c) {
    // The percent sign is missing here because quotes do not take away its meaning; execArgument
    // doubles it in a step of its own.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

} // namespace

QString DesktopEntry::escapeValue(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString DesktopEntry::unescapeValue(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash that ends the text has nothing to escape and is kept as an ordinary
        // character.
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            out += c;
            out += next;
        }
    }
    return out;
}

QString DesktopEntry::execArgument(const QString &argument) {
    // An empty argument has to be written as a pair of quotes, otherwise it would vanish between
    // two blanks and the later arguments would move up by one.
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || isReserved(c);
    QString word;
    if (!needsQuotes) {
        word = argument;
    } else {
        word = QStringLiteral("\"");
        for (const QChar c : argument) {
            // Inside the quotes only these four still need a backslash; blanks and the other
            // reserved characters are covered by the quotes themselves.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                word += QLatin1Char('\\');
            word += c;
        }
        word += QLatin1Char('"');
    }
    // Applies to quoted and bare words alike: 50% becomes 50%%, without quotes.
    word.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return word;
}

QString DesktopEntry::execValue(const QString &program, const QStringList &arguments,
                                const QStringList &fieldCodes) {
    QStringList words{execArgument(program)};
    for (const QString &argument : arguments)
        words << execArgument(argument);
    // Field codes skip execArgument, which would double their percent sign and turn them into
    // literal text.
    words << fieldCodes;
    // The second layer doubles the backslashes of the first: the argument a$b is quoted as "a\$b"
    // and stands in the file as "a\\$b".
    return escapeValue(words.join(QLatin1Char(' ')));
}

// Walks the text once with three flags. inWord says that a word has begun, even an empty one;
// quoted switches to the rules inside quotes; fieldCode marks a word that began with a field code
// and is to be dropped at its end.
std::optional<QStringList> DesktopEntry::splitExec(const QString &text) {
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    bool fieldCode = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                word += text.at(++i);
            } else if (c == QLatin1Char('"')) {
                // A closing quote does not end the word, only an unquoted blank or the end of the
                // text does: "a b"c is the single word a bc.
                quoted = false;
            } else if (c == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('%')) {
                word += c;
                ++i;
            } else {
                word += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // Testing inWord instead of the word's length makes a run of blanks yield nothing,
            // while an empty pair of quotes still yields an empty word.
            if (inWord && !fieldCode)
                words << word;
            word.clear();
            inWord = false;
            fieldCode = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
            continue;
        }
        // A percent sign at the very end of the text has no partner and falls through as a plain
        // character. A code in the middle of a word loses just its two characters, so --url=%u
        // gives --url= as a word.
        if (c == QLatin1Char('%') && i + 1 < text.size()) {
            if (text.at(i + 1) == QLatin1Char('%')) {
                word += c;
                ++i;
                inWord = true;
                continue;
            }
            // A field code such as %u stands for what the launcher passes; it is no word of ours.
            fieldCode = !inWord;
            ++i;
            inWord = true;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (quoted)
        return std::nullopt;
    if (inWord && !fieldCode)
        words << word;
    return words;
}

// Returns the first match within the main group; another group header ends that group, so equal
// keys of later groups, such as actions, are not picked up.
std::optional<QString> DesktopEntry::value(const QString &fileText, const QString &key) {
    bool inMainGroup = false;
    const QStringList lines = fileText.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            inMainGroup = trimmed == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || trimmed.startsWith(QLatin1Char('#')))
            continue;
        // Splitting at the first equals sign leaves further ones in the value. The name must match
        // in full, so a localized key such as Name[de] does not answer for Name.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != key)
            continue;
        // Trimming comes before unescaping, so a blank written as \s at either end of the value
        // survives.
        return unescapeValue(line.mid(equals + 1).trimmed());
    }
    return std::nullopt;
}
