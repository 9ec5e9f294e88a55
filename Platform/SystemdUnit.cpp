/*
 * Writes the words of a command as one quoted unit file line and reads such a line back into the
 * same words; a separate lookup picks one key's text out of a unit file. The functions keep no
 * state and work on the text passed in. Reading accepts more than writing produces, such as single
 * quotes, bare words and short escapes, but gives no result at all for a line it cannot take
 * apart.
 */
#include "Platform/SystemdUnit.h"

// Quotes are put around plain words too, so an empty word comes out as "" and is not lost. For
// example, 50% "a" becomes "50%% \"a\"".
QString SystemdUnit::quoteWord(const QString &word) {
    QString out = QStringLiteral("\"");
    for (const QChar c : word) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '%':
            out += QStringLiteral("%%");
            break;
        case '$':
            out += QStringLiteral("$$");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString SystemdUnit::commandLine(const QString &program, const QStringList &arguments) {
    QStringList words{quoteWord(program)};
    for (const QString &argument : arguments)
        words << quoteWord(argument);
    return words.join(QLatin1Char(' '));
}

std::optional<QStringList> SystemdUnit::splitCommandLine(const QString &value) {
    QStringList words;
    QString word;
    // Tells an empty word from no word: "" sets it without adding a character, so the empty
    // argument is still collected.
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // Tested before the quote state, because the doubling applies inside quotes as well as
        // outside.
        if (c == QLatin1Char('%') || c == QLatin1Char('$')) {
            // Only the doubled form is ours; a lone one would be expanded by systemd.
            if (i + 1 >= value.size() || value.at(i + 1) != c)
                return std::nullopt;
            word += c;
            ++i;
            inWord = true;
            continue;
        }
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= value.size())
                return std::nullopt;
            // Steps onto the escaped character, so an escaped quote or backslash never reaches the
            // quote handling below.
            const QChar next = value.at(++i);
            switch (next.unicode()) {
            case 'n':
                word += QLatin1Char('\n');
                break;
            case 't':
                word += QLatin1Char('\t');
                break;
            case 'x': {
                bool ok = false;
                const int code = value.mid(i + 1, 2).toInt(&ok, 16);
                if (!ok || i + 2 >= value.size())
                    return std::nullopt;
                word += QChar(code);
                // Skips the two hex digits; for \x0a the loop's own step then lands just after the
                // "a".
                i += 2;
                break;
            }
            default:
                word += next;
            }
            inWord = true;
            continue;
        }
        // Within quotes, blanks and the other kind of quote are ordinary characters. A closing
        // quote does not end the word, so a"b c" reads as the single word ab c.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            inWord = true;
            continue;
        }
        if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (!quote.isNull())
        return std::nullopt;
    // The last word has no blank after it to trigger the collecting above.
    if (inWord)
        words << word;
    return words;
}

std::optional<QString> SystemdUnit::value(const QString &fileText, const QString &group, const QString &key) {
    std::optional<QString> found;
    QString current;
    for (QString line : fileText.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        if (current != group || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        // The first "=" divides the line, so the value may hold more of them. A key with nothing
        // after its "=" gives an empty string, which differs from the empty optional for a missing
        // key.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && line.left(equals).trimmed() == key)
            found = line.mid(equals + 1).trimmed();
    }
    return found;
}
