/*
 * Turns outside text into text that stays on one log line. escaped() works character by character,
 * while escapedLines() cuts a program's output into lines and passes each one that is not blank
 * through escaped().
 */
#include "QuorLog/LogEscape.h"

#include <QRegularExpression>
#include <QStringList>

namespace LogEscape {

QString escaped(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case 0x0085:
            out += QStringLiteral("\\u0085");
            break;
        case 0x2028:
            out += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            out += QStringLiteral("\\u2029");
            break;
        default:
            // Covers the control characters without a case of their own: U+001B becomes \x1b and
            // U+007F becomes \x7f.
            if (u < 0x20 || u == 0x7F)
                out += QStringLiteral("\\x%1").arg(static_cast<uint>(u), 2, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    return out;
}

QString escapedLines(const QString &text) {
    QStringList lines;
    // Splitting has to come before escaping, which would turn the separators into visible text.
    // "a\r\n  b" splits into "a", "" and "  b" and ends as "a | b".
    for (const QString &line :
         text.split(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}\\x{85}]")))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(escaped(trimmed));
    }
    return lines.join(QStringLiteral(" | "));
}

} // namespace LogEscape
