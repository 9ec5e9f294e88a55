/*
 * Takes URLs apart as plain text to recognise a request for a run and to read its query values.
 * isRunURL() compares the scheme and host as typed, which QUrl would have lower-cased, and only
 * isURL() relies on QUrl's parser. queryValue() looks up and decodes one item, and triggerText()
 * adds a default to it.
 */
#include "App/RunURL.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

QString afterScheme(const QString &text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : text.mid(colon + 1);
}

// The query part: after the first "?" and before a "#".
std::optional<QString> queryOf(const QString &text) {
    // The fragment is cut first, so a "?" inside it starts no query: "x:#a?b=1" has none, while
    // "x:?" has an empty one.
    QString rest = text;
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        rest.truncate(hash);
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question < 0)
        return std::nullopt;
    return rest.mid(question + 1);
}

QString percentDecoded(const QString &text) {
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

bool RunURL::isURL(const QString &text) {
    if (text.isEmpty() || text.size() > maximumLength)
        return false;
    const QUrl url(text, QUrl::StrictMode);
    // QUrl also accepts relative text such as "a/b" as valid, so a scheme is required as well.
    return url.isValid() && !url.scheme().isEmpty();
}

QString RunURL::schemeOf(const QString &text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : text.left(colon);
}

QString RunURL::hostOf(const QString &text) {
    const QString rest = afterScheme(text);
    if (!rest.startsWith(QLatin1String("//")))
        return {};
    QString authority = rest.mid(2);
    // The authority is cut off before looking for "@" or ":", which may also occur in the path or
    // query.
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority.truncate(end);
    // The user part ends at the last "@": "me@x@host:80" leaves "host:80", and the port is cut
    // below.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    // An IPv6 address has colons of its own, so it is returned before the port is looked for:
    // "[::1]:80" gives "[::1]". Without a closing bracket the result is empty.
    if (authority.startsWith(QLatin1Char('[')))
        return authority.left(authority.indexOf(QLatin1Char(']')) + 1);
    const qsizetype colon = authority.indexOf(QLatin1Char(':'));
    return colon < 0 ? authority : authority.left(colon);
}

bool RunURL::isRunURL(const QString &text) {
    if (text.size() > maximumLength)
        return false;
    // No control or format character and no line or paragraph separator: such a URL could break a
    // log line or hide part of itself from whoever reads it.
    for (const char32_t c : text.toUcs4()) {
        // Works on whole code points, so that a format character beyond the 16-bit range is not
        // seen as two surrogates.
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
    }
    // Exact and case-sensitive, with no percent-decoding, so another spelling of the same host
    // does not match.
    return schemeOf(text) == scheme && hostOf(text) == runHost;
}

std::optional<QString> RunURL::queryValue(const QString &text, const QString &name) {
    const std::optional<QString> query = queryOf(text);
    if (!query)
        return std::nullopt;
    // Splitting comes before decoding, so encoded separators stay part of the text: "a%3Db=c%26d"
    // has the name "a=b" and the value "c&d".
    for (const QString &item : query->split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString itemName = percentDecoded(equals < 0 ? item : item.left(equals));
        if (itemName != name)
            continue;
        // The first item with the name decides. Without "=" it has no value, and a later item of
        // the same name is not tried; "name=" gives an empty text instead.
        if (equals < 0)
            return std::nullopt;
        return percentDecoded(item.mid(equals + 1));
    }
    return std::nullopt;
}

QString RunURL::triggerText(const QString &text) {
    // The default applies only when there is no value; "trigger=" stays empty, and other words are
    // returned as they are.
    return queryValue(text, QStringLiteral("trigger")).value_or(QStringLiteral("manual"));
}
